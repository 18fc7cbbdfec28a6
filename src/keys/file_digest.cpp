#include "file_digest.h"

#include <openssl/evp.h>

#include <QFile>
#include <memory>

#include "platform/crypto.h"
#include "platform/errors.h"

namespace kessvane {

namespace {

constexpr qint64 SLICE = qint64{1} << 20;

[[noreturn]] void read_failed(const QString& path, const QFile& file) {
    throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
}

}  // namespace

QByteArray sha256_of_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) read_failed(path, file);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
        throw_openssl_error("EVP_DigestInit_ex");
    }
    QByteArray buffer(SLICE, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), SLICE);
        if (n < 0) read_failed(path, file);
        if (n == 0) break;
        if (EVP_DigestUpdate(md.get(), buffer.constData(), static_cast<size_t>(n)) != 1) {
            throw_openssl_error("EVP_DigestUpdate");
        }
    }
    QByteArray digest(32, '\0');
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(md.get(), reinterpret_cast<unsigned char*>(digest.data()), &len) != 1) {
        throw_openssl_error("EVP_DigestFinal_ex");
    }
    return digest;
}

}  // namespace kessvane
