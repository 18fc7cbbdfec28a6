#pragma once

#include <QByteArrayView>
#include <QString>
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

// The chain of the password-mode container at `path`, read streaming in bounded memory: a
// name ending in ".vqelwav" (any letter case) through its WAV samples, any other name as one xz or
// .lzma stream. The encrypted part is read past, not kept.
// Failures propagate: FileError when the file cannot be read (or is no regular file),
// XzFormatError or XzTruncatedError from the xz decoder, Error for damaged data,
// InvalidDataError for a WAV file that is not one, ChainError for a chain that cannot be read.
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
