/*
 * Hashes a file of any size through one fixed buffer, reporting progress slice by slice.
 */
#include "keys/file_digest.h"

#include "platform/crypto_stream.h"
#include "platform/input_file.h"
#include "platform/work.h"

namespace kessvane::keys {

namespace {

constexpr qint64 SLICE = qint64{4} << 20;

}  // namespace

QByteArray sha256_of_file(const QString& path, const platform::Work& work) {
    platform::InputFile file(path);
    platform::Sha256Stream digest;
    QByteArray buffer(SLICE, Qt::Uninitialized);
    work.enter(platform::Phase::Hashing);
    work.begin(file.size());
    for (;;) {
        const qint64 n = file.read(buffer.data(), SLICE);
        // A read of zero bytes marks the end, so an empty file yields the SHA-256 of empty input.
        if (n == 0) break;
        digest.update(QByteArrayView(buffer.constData(), n));
        work.advance(n);
    }
    return digest.digest();
}

}  // namespace kessvane::keys
