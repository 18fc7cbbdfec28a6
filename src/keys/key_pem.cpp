#include "keys/key_pem.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "keys/key_store.h"
#include "platform/crypto.h"
#include "platform/errors.h"

namespace kessvane::keys {

namespace {

constexpr std::size_t PEM_LINE = 64;

void append(unsigned char*& at, std::initializer_list<std::string_view> texts) {
    for (std::string_view text : texts) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    }
}

// Our PEM form: Base64 of the DER in 64-character lines, LF endings, and no line feed after
// the end marker (OpenSSL's own writer adds one). Built in one wiped buffer because the DER
// may be a private key.
platform::SecureBytes pem_text(std::string_view label, const unsigned char* der, int length) {
    platform::SecureBytes b64(4 * ((static_cast<std::size_t>(length) + 2) / 3) + 1);
    const auto b64_size = static_cast<std::size_t>(EVP_EncodeBlock(b64.data(), der, length));
    const std::string_view dashes = "-----";
    const std::string_view begin = "BEGIN ";
    const std::string_view end = "END ";
    const std::size_t lines = (b64_size + PEM_LINE - 1) / PEM_LINE;
    platform::SecureBytes out(2 * (dashes.size() * 2 + label.size()) + begin.size() + end.size() +
                              1 + b64_size + lines);
    unsigned char* at = out.data();
    append(at, {dashes, begin, label, dashes, "\n"});
    for (std::size_t i = 0; i < b64_size; i += PEM_LINE) {
        const std::size_t n = std::min(PEM_LINE, b64_size - i);
        std::memcpy(at, b64.data() + i, n);
        at += n;
        append(at, {"\n"});
    }
    append(at, {dashes, end, label, dashes});
    return out;
}

}  // namespace

QByteArray public_key_pem(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0) platform::throw_openssl_error("i2d_PUBKEY");
    platform::SecureBytes pem = pem_text("PUBLIC KEY", der, length);
    OPENSSL_free(der);
    return QByteArray(reinterpret_cast<const char*>(pem.data()),
                      static_cast<qsizetype>(pem.size()));
}

platform::SecureBytes private_key_pem(EVP_PKEY* key) {
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        throw platform::Error(QStringLiteral("not an RSA key"));
    // For an RSA key the type-specific DER is PKCS#1 RSAPrivateKey.
    unsigned char* der = nullptr;
    const int length = i2d_PrivateKey(key, &der);
    if (length <= 0) platform::throw_openssl_error("i2d_PrivateKey");
    platform::SecureBytes pem = pem_text("RSA PRIVATE KEY", der, length);
    OPENSSL_clear_free(der, static_cast<std::size_t>(length));
    return pem;
}

}  // namespace kessvane::keys
