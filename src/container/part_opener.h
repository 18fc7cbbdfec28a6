#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

#include "platform/crypto_stream.h"
#include "platform/secure_bytes.h"

namespace kessvane::platform {
class AtomicFile;
}

namespace kessvane::container {

// Consumes the encrypted part of a payload as it arrives: salt and nonce first, then the
// ciphertext into the cipher, holding back the last GCM_TAG_SIZE bytes, which are the tag once the
// part ends. The plaintext goes to `output` when there is one; with none, nothing of it is
// kept anywhere (a read-back check).
class PartOpener {
public:
    // The key for the part's salt (the password derived over it, or a key already at hand).
    using KeyForSalt = std::function<platform::SecureBytes(const QByteArray& salt)>;
    // Whether the ciphertext's SHA-256 is wanted (the chain records it); a read-back check
    // skips it, which saves a third of its time.
    enum class Digest { Keep, Skip };

    PartOpener(KeyForSalt key_for_salt, platform::AtomicFile* output, Digest digest);
    ~PartOpener();
    PartOpener(const PartOpener&) = delete;
    PartOpener& operator=(const PartOpener&) = delete;

    void feed(QByteArrayView bytes);
    // True when the part was long enough and its tag verifies.
    bool finish();
    // The SHA-256 (hex) of the ciphertext (Digest::Keep only).
    QString ciphertext_digest() { return sha_->hex_digest(); }

private:
    void start();
    void open(QByteArrayView ciphertext);

    KeyForSalt key_for_salt_;
    platform::AtomicFile* output_;
    QByteArray head_;
    QByteArray held_;
    qint64 size_ = 0;
    std::optional<platform::GcmStream> gcm_;
    std::optional<platform::Sha256Stream> sha_;
    QByteArray plain_;
};

// The SHA-256 of the ciphertext of an encrypted part fed piece by piece, without any key: the
// value a chain's blocks record, so that a reader holding no password can tell whether the
// chain belongs to the ciphertext beside it.
class CiphertextDigest {
public:
    void feed(QByteArrayView bytes);
    // Hex, once the whole part has been fed.
    QString hex_digest() { return sha_.hex_digest(); }

private:
    qsizetype head_ = 0;  // salt and nonce bytes passed over so far
    QByteArray held_;     // the last bytes, which may be the tag
    platform::Sha256Stream sha_;
};

}  // namespace kessvane::container
