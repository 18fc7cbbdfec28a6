#pragma once

#include <QString>
#include <optional>

#include "container/blockchain.h"
#include "container/container_format.h"
#include "container/container_reader.h"
#include "platform/secure_bytes.h"

namespace kessvane::platform {
class Work;
}

namespace kessvane::container {

// How a password-mode container read back from disk stands.
enum class CheckVerdict {
    Healthy,       // every layer reads and the chain is intact (with a key: the part authenticates)
    Unreadable,    // the file cannot be read: missing, no regular file, no permission
    Damaged,       // a layer is broken: the xz or WAV form, the marker, the chain text
    ChainBroken,   // the chain reads but its links or hashes do not hold
    ChainForeign,  // without a key: the chain records another ciphertext than the one beside it
    NotAuthentic,  // with a key: the salt differs or the tag does not verify
};

struct ContainerCheck {
    CheckVerdict verdict = CheckVerdict::Healthy;
    QString reason;  // why, for every verdict but Healthy
    // For Damaged and Unreadable: the kind of failure, as read_fault_of tells it.
    ReadFault fault = ReadFault::Other;
    qint64 size = 0;
    std::optional<Blockchain> chain;  // when its text could be read
    QString ciphertext_digest;  // without a key or with a password, once the part was read (hex)
    // With a password, once the part authenticated: the key, for the password tags of the seals.
    std::optional<platform::SecureBytes> container_key;

    bool healthy() const { return verdict == CheckVerdict::Healthy; }
};

// Reads the container at `path` back without writing anything, streaming: the xz stream
// decoded in full with its checks (or the WAV file's header and samples first), the payload
// split at the marker, the chain read and checked. With `seal`, the encrypted part is also
// authenticated with the key that wrote it and its salt compared; the plaintext goes nowhere.
// Without it, the chain must record the ciphertext it stands beside.
// Only CancelledError propagates; every other failure is the verdict.
ContainerCheck check_container(const QString& path, const SealKey* seal,
                               const platform::Work& work);

// The same read-back, the encrypted part authenticated with `password` over the container's
// own salt (a wrong password reads as NotAuthentic); the chain must record the ciphertext.
ContainerCheck check_container_with_password(const QString& path, const QByteArray& password,
                                             const platform::Work& work);

}  // namespace kessvane::container
