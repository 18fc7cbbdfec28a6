#pragma once

#include <QString>
#include <exception>
#include <optional>

#include "container/container.h"
#include "container/container_core.h"
#include "container/container_reader.h"
#include "platform/folder_walk.h"

namespace kessvane::app {

// What a run does to one file.
enum class Operation {
    Encrypt,          // a password-mode container
    Decrypt,          // a password-mode container opened
    RsaEncrypt,       // a container for a recipient's public key
    RsaDecrypt,       // a container opened with the own private key
    VerifySignature,  // a detached signature checked
};

// One file of a run: the file the operation works on and the file as it was found (for a
// signature, the signature); a file found in a folder is worked on only while it is still the
// file the walk found.
struct FileTask {
    QString path;
    Operation operation = Operation::Encrypt;
    platform::WalkedFile found;

    // The walked file the operation reads, when it was found in a folder (nothing for a file
    // the user named, which is taken as it is, nor for a signature's file, which the walk did
    // not find itself).
    const platform::WalkedFile* walked() const {
        return found.links == platform::Links::NoFollow && operation != Operation::VerifySignature
                   ? &found
                   : nullptr;
    }
};

// How a file of a run went.
enum class Outcome { Done, Failed, Skipped };

// Why a file was not done, or what the front ends need to know beyond Done.
enum class Reason {
    None,
    ChangedSinceWalk,      // Skipped: no longer the file the walk found (detail: what stands there)
    MemoTooLong,           // the memo does not fit a chain block
    NotVerified,           // the container did not pass its read-back: the source was kept
    SourceChanged,         // the source changed after it was sealed: it was kept
    NotDecrypted,          // the container was refused (decrypted->outcome says why)
    WriteBackFailed,       // the plaintext is out, the container's history could not be written
    NotPasswordMode,       // no xz stream: most likely a container sealed in RSA mode
    FileFault,             // a file could not be read or written (detail)
    Error,                 // any other failure (detail; fault: what reading a container met)
    Cancelled,             // the user stepped back from a question of the file's own
    KeyMismatch,           // a .rqel sealed for another key
    Damaged,               // a .rqel that does not open (detail)
    NotVerifiedSignature,  // no key accepts the signature
    Refused,               // the operation refused the file before any work (detail)
    NoOperation,           // nothing in this program does that operation
};

// What became of one file: the same value for the window's summary and for the command line's
// lines and exit status, each of which words it. It carries no text for a box: `detail` is the
// fact a failure came with, as the core said it.
struct FileResult {
    Operation operation = Operation::Encrypt;
    Outcome outcome = Outcome::Done;
    Reason reason = Reason::None;
    QString output = {};  // what was written (Done)
    QString detail = {};
    container::ReadFault fault = container::ReadFault::Other;  // Reason::Error
    // What the core returned, for the front ends' own words about it.
    std::optional<container::Encrypted> encrypted = {};
    std::optional<container::DecryptResult> decrypted = {};
    // The failure as the core threw it, for the diagnostics line.
    std::exception_ptr error = {};
};

// A step's failure, typed: `error` is what the step threw (never CancelledError, which goes on
// to the run).
FileResult failed_with(Operation operation, const QString& path, std::exception_ptr error);

}  // namespace kessvane::app
