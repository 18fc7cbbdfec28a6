#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

#include "container/chain_seal.h"
#include "container/chain_sealer.h"
#include "container/container_format.h"
#include "container/history_takeover.h"
#include "platform/file_identity.h"
#include "platform/folder_walk.h"
#include "platform/file_kind.h"

namespace kessvane::platform {
class Work;
}

namespace kessvane::container {

// The password-mode operations themselves: they take values, report to `work`, ask nothing
// and show nothing, and may run on a worker thread.

// What becomes of the container already at the output's name when its history is not carried
// over: replaced, as every encryption replaces it, or kept aside under kept_aside_path.
enum class EarlierContainer { Replaced, KeptAside };

// Where a container whose history was not carried over is kept: "<name>.old".
QString kept_aside_path(const QString& container);

struct EncryptRequest {
    QString source;
    QByteArray password;  // ISO-8859-1 bytes (password_bytes)
    QString memo;
    platform::ContainerForm form = platform::ContainerForm::Xz;
    // Who signs the block this encryption appends (no signer: it is sealed by the password
    // alone), and who checks the seals of the history it would take over.
    ChainKeys keys = {};
    // Runs once the container is on the device, before it takes its name (a run working ahead
    // waits here for its turn); what it throws leaves nothing written.
    std::function<void()> before_publish = {};
    // The file a walk found at `source`, when it was found in a folder: only that file is read
    // (platform::InputFile), and ReplacedSinceWalkError says why another one is not.
    std::optional<platform::WalkedFile> walked = {};
    // The history to carry over when it was decided beforehand (history_to_take_over over the
    // same "<source>.vqel"): the window reads it first, to ask about one it cannot take over.
    std::optional<TakenOverHistory> history = {};
    // KeptAside: a container at the output's name whose history is not carried over takes the
    // name kept_aside_path just before the new one takes its own; when that name is taken,
    // nothing is written (Error).
    EarlierContainer earlier = EarlierContainer::Replaced;
};

struct EncryptedContainer {
    QString path;
    SealKey seal;  // for reading the container back before the source goes
    // The source as the encryption opened it: only that file, unchanged, may be disposed of.
    platform::FileIdentity source;
    // NoFollow for a file found in a folder: its disposal removes that name itself, never what a
    // link put there since leads to.
    platform::Links source_links = platform::Links::Follow;
    // Why the history of the container that stood at the name was not carried over (the new
    // container starts its own); empty when it was, or when there was none.
    QString history_not_taken;
};

// Seals `source` into "<source>.vqel" (or ".vqelwav"), streaming, carrying over the chain of
// an existing "<source>.vqel" when its last seal verifies (history_takeover.h) and appending
// an Encrypt block; the container takes the source's
// permission bits. A memo over its limit, or a chain that one more block would take over its
// caps, is refused before anything is written. The container is committed in full or not at
// all: FileError, Error or CancelledError leave the folder as it was.
EncryptedContainer encrypt_container(const EncryptRequest& request, const platform::Work& work);

enum class DecryptOutcome {
    Decrypted,      // the plaintext is committed (what became of the chain: ChainUpdate)
    InvalidFormat,  // no marker: the file is no container
    WrongPassword,  // the encrypted part does not authenticate (or is too short)
    WavUnreadable,  // the WAV form cannot be restored to its xz stream
    NoOutputName,   // the name holds neither suffix: the plaintext would replace the container
};

// What a decryption that wrote its plaintext did with the container's chain. Only Extended
// and NotKept are the ordinary course; the others leave the container exactly as it was.
enum class ChainUpdate {
    Extended,         // a Decrypt block was written back into the .vqel
    NotKept,          // the WAV form, whose chain is never extended
    Foreign,          // the chain records another ciphertext: no block is added to it
    Unverified,       // a seal is broken, a password tag fails, or a block was appended
                      // unsealed after a sealed one (SealReport::fit_to_extend): no block
                      // is sealed over it and nothing is recorded
    Unreadable,       // the chain could not be read (damaged, over a cap)
    Full,             // one more block would make a chain that readers refuse
    WriteBackFailed,  // writing the container back failed
};

struct DecryptResult {
    DecryptOutcome outcome = DecryptOutcome::Decrypted;
    QString output;  // where the plaintext went (Decrypted)
    QString reason;  // why the container was refused (InvalidFormat, WavUnreadable)
    ChainUpdate chain = ChainUpdate::Extended;  // (Decrypted)
    QString chain_reason;                       // why (Unreadable, WriteBackFailed)
    // The seals of the chain as it was read, password tags included (Decrypted, chain read).
    std::optional<SealReport> seals;
};

// Opens a container streaming: the plaintext goes to an unnamed temporary file that takes its
// name, owner-only, once the tag verifies; then, when the chain reads, records this ciphertext
// and has room for one more block, a Decrypt block is written back into a .vqel (the unchanged
// blocks copied byte for byte where the container is laid out as this program writes it). A
// container named through a symbolic link is resolved once, here: the write-back goes to the
// file it names, and the plaintext next to the name given. Once the plaintext is committed, a
// failed write-back is an outcome, not an exception. XzFormatError and XzTruncatedError
// propagate for a .vqel that is no xz stream; FileError, Error (a memo over its limit among
// them) and CancelledError leave no output and the container as it was.
// The block written back is sealed (chain_seal.h), signed by `keys.signer` when there is one;
// the seals already there are checked first (signatures through `keys.verifier`), the password
// tag of every block that records this ciphertext included, into DecryptResult::seals, and a
// chain they do not hold up is left as it was (ChainUpdate::Unverified).
// Every chain this program seals and writes is recorded on this machine (history_record.h).
// `before_publish` runs once the plaintext is on the device, before it takes its name (a run
// working ahead waits there for its turn); what it throws leaves nothing written.
// `walked`, for a container a walk found in a folder: it is opened as that file, no link
// followed (ReplacedSinceWalkError otherwise), and the plaintext and the write-back are made
// in the folder it was opened in.
DecryptResult decrypt_container(const QString& container, const QByteArray& password,
                                const QString& memo, const platform::Work& work,
                                const ChainKeys& keys = {},
                                const std::function<void()>& before_publish = {},
                                const platform::WalkedFile* walked = nullptr);

// decrypt_container with `password`, then with each of `earlier` while the container does not
// authenticate (a wrong password writes nothing, so the next may follow): the passwords a source
// still opens from before its password changed. The last try's result when none fits.
DecryptResult decrypt_container_with_any(const QString& container, const QByteArray& password,
                                         const std::vector<QByteArray>& earlier,
                                         const QString& memo, const platform::Work& work,
                                         const ChainKeys& keys = {},
                                         const std::function<void()>& before_publish = {},
                                         const platform::WalkedFile* walked = nullptr);

}  // namespace kessvane::container
