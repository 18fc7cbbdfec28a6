#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

#include "platform/crypto.h"
#include "platform/secure_bytes.h"

namespace kessvane::platform {

// AES-256-GCM over a stream (no associated data): any number of update() calls, then
// finish(). The output of update() is as long as its input.
class GcmStream {
public:
    enum class Direction { Encrypt, Decrypt };
    GcmStream(Direction direction, const SecureBytes& key, QByteArrayView nonce);
    ~GcmStream();
    GcmStream(const GcmStream&) = delete;
    GcmStream& operator=(const GcmStream&) = delete;

    // Writes in.size() bytes at `out` (which may be `in` itself).
    void update(QByteArrayView in, char* out);
    // Encryption: the tag.
    QByteArray finish_encrypt();
    // Decryption: true when `tag` authenticates everything that went through update().
    bool finish_decrypt(QByteArrayView tag);

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

// SHA-256 over a stream.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void update(QByteArrayView bytes);
    QByteArray digest();  // 32 bytes; the stream is spent
    QString hex_digest();

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

}  // namespace kessvane::platform
