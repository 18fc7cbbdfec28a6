#pragma once

#include <QByteArrayView>
#include <QString>
#include <exception>
#include <functional>

#include "container/blockchain.h"
#include "platform/errors.h"
#include "platform/file_kind.h"

namespace kessvane::platform {
class InputFile;
}

namespace kessvane::platform {
class Work;
}

namespace kessvane::container {

// The container's layers were read, but its chain was not there, too large or unreadable.
class ChainError : public platform::InvalidDataError {
public:
    using platform::InvalidDataError::InvalidDataError;
};

// The layers were read to their end without a chain marker in them: no password-mode container.
class NoMarkerError : public ChainError {
public:
    using ChainError::ChainError;
};

// Why a password-mode container could not be read, in the kinds that a script must be able to
// tell apart: every command that reads containers says the same of the same file.
enum class ReadFault {
    NotContainer,     // no xz or .lzma stream at all, or one without the chain marker
    Damaged,          // cut short, a broken stream, a WAV form that does not decode
    ChainUnreadable,  // the layers read, but the chain text behind the marker did not
    Unreadable,       // the file itself could not be read (FileError)
    Other,            // anything else (no memory, say)
};

// The kind of a failure that reading the container (of form `form`) raised. The WAV form is
// damaged whatever its layers say before the marker, as decryption reports it.
ReadFault read_fault_of(const std::exception& e, platform::ContainerForm form);

// The chain of the password-mode container at `path`, read streaming in bounded memory: a
// name ending in ".vqelwav" (any letter case) through its WAV samples, any other name as one xz or
// .lzma stream. The encrypted part is read past, not kept.
// Failures propagate: FileError when the file cannot be read (or is no regular file),
// XzFormatError or XzTruncatedError from the xz decoder, Error for damaged data,
// InvalidDataError for a WAV file that is not one, ChainError for a chain that cannot be read
// (NoMarkerError when there is none).
Blockchain read_container_chain(const QString& path, const platform::Work& work);

// A container's chain and the digest of the ciphertext that chain should record.
struct ContainerRecord {
    Blockchain chain;
    QString ciphertext_digest;  // hex

    // Whether the chain is this ciphertext's (chain_records_ciphertext).
    bool chain_is_its_own() const;
};

// Reads the chain as read_container_chain does, and the ciphertext's digest on the way.
ContainerRecord read_container_record(const QString& path, const platform::Work& work);

// What reading a container in full gives besides its encrypted part.
struct ContainerContents {
    Blockchain chain;
    qint64 part_size = 0;  // the encrypted part's length
};

// Reads the container in `file` streaming (`wav`: through its WAV samples), handing the
// encrypted part to `part` piece by piece; fails as read_container_chain does.
ContainerContents read_container(platform::InputFile& file, platform::ContainerForm form,
                                 const platform::Work& work,
                                 const std::function<void(QByteArrayView)>& part);

}  // namespace kessvane::container
