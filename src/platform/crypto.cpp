/*
 * Wraps OpenSSL's random generator, digests, HMAC, key derivation and AES-256 in CFB and GCM mode
 * behind Qt and SecureBytes types. Key and nonce sizes are checked before the AES calls, since
 * OpenSSL gets bare pointers there. OpenSSL failures become Error exceptions through
 * require_openssl and throw_openssl_error, which take their detail from OpenSSL's error queue.
 * Opening a GCM message is the exception: a message that does not authenticate is an expected
 * outcome and comes back as an empty optional. No state is kept between calls here; cipher
 * contexts live for one call.
 */
#include "platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>

#include "platform/errors.h"
#include "platform/pbkdf2_sha1.h"

namespace kessvane::platform {

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The unique_ptr owns the context, so it is freed even when a later step throws.
CipherCtx new_cipher_ctx() {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) throw_openssl_error("EVP_CIPHER_CTX_new");
    return ctx;
}

const unsigned char* bytes(const QByteArray& a) {
    return reinterpret_cast<const unsigned char*>(a.constData());
}

// The non-const data() detaches a shared QByteArray first, so writing through this pointer does
// not change other copies of it.
unsigned char* bytes(QByteArray& a) {
    return reinterpret_cast<unsigned char*>(a.data());
}

// EVP reads a full AES-256 key from the pointer without knowing its length; a shorter key would be
// read past its end.
void require_key(const SecureBytes& key) {
    if (key.size() != AES256_KEY_SIZE) throw Error(QStringLiteral("AES-256 key must be 32 bytes"));
}

// Runs one CFB pass; `out` must have data.size() bytes.
void cfb_run(const SecureBytes& key, const QByteArray& iv, const QByteArray& data,
             unsigned char* out, bool encrypt) {
    require_key(key);
    if (iv.size() != AES_BLOCK_SIZE) throw Error(QStringLiteral("AES-CFB IV must be 16 bytes"));
    auto ctx = new_cipher_ctx();
    require_openssl(EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cfb128(), nullptr, key.data(),
                                      bytes(iv), encrypt ? 1 : 0),
                    "EVP_CipherInit_ex");
    int len = 0;
    // CFB works as a stream without padding: 20 bytes in give 20 bytes out, so one buffer of the
    // input's size holds the whole result.
    require_openssl(
        EVP_CipherUpdate(ctx.get(), out, &len, bytes(data), static_cast<int>(data.size())),
        "EVP_CipherUpdate");
    int tail = 0;
    // Nothing is left to write at this point in CFB; the call only completes the operation.
    require_openssl(EVP_CipherFinal_ex(ctx.get(), out + len, &tail), "EVP_CipherFinal_ex");
}

}  // namespace

// Takes the oldest queued error, then empties the queue so that what remains is not blamed on a
// later call. Gives an empty string when nothing is queued.
QString openssl_error_text() {
    unsigned long code = ERR_get_error();
    if (code == 0) return {};
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    ERR_clear_error();
    return QString::fromUtf8(buf);
}

// Some OpenSSL calls report failure with a negative value instead of 0, so everything below 1
// counts as failed.
void require_openssl(int ok, const char* what) {
    if (ok <= 0) throw_openssl_error(what);
}

void throw_openssl_error(const char* what) {
    QString detail = openssl_error_text();
    QString text = QString::fromUtf8(what) + QStringLiteral(" failed");
    if (!detail.isEmpty()) text += QStringLiteral(": ") + detail;
    throw Error(text);
}

QByteArray random_bytes(int count) {
    QByteArray out(count, '\0');
    if (count > 0) require_openssl(RAND_bytes(bytes(out), count), "RAND_bytes");
    return out;
}

SecureBytes random_secret(int count) {
    // A negative count is clamped before the cast, which would otherwise turn -1 into an enormous
    // size.
    SecureBytes out(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0) require_openssl(RAND_bytes(out.data(), count), "RAND_bytes");
    return out;
}

QByteArray sha256(const QByteArray& data) {
    QByteArray out(SHA256_SIZE, '\0');
    unsigned int len = 0;
    require_openssl(EVP_Digest(data.constData(), static_cast<std::size_t>(data.size()), bytes(out),
                               &len, EVP_sha256(), nullptr),
                    "EVP_Digest");
    return out;
}

QString sha256_hex(const QByteArray& data) {
    return QString::fromLatin1(sha256(data).toHex());
}

QByteArray hmac_sha256(const unsigned char* key, std::size_t key_size, QByteArrayView data) {
    QByteArray out(SHA256_SIZE, '\0');
    unsigned int len = 0;
    if (HMAC(EVP_sha256(), key, static_cast<int>(key_size),
             reinterpret_cast<const unsigned char*>(data.data()),
             static_cast<std::size_t>(data.size()), bytes(out), &len) == nullptr)
        throw_openssl_error("HMAC");
    return out;
}

SecureBytes pbkdf2(const QByteArray& password, const QByteArray& salt, int iterations,
                   Digest digest, int length) {
    // Both branches below fill exactly this many bytes; the size of the buffer is what tells
    // pbkdf2_hmac_sha1 how much to derive.
    SecureBytes key(static_cast<std::size_t>(length));
    if (digest == Digest::Sha1 && iterations > 0) {
        // The containers' key: the same bytes as OpenSSL's, without its per-iteration HMAC
        // machinery. A count below one is left to OpenSSL, which refuses it with its own message.
        pbkdf2_hmac_sha1(std::span(bytes(password), static_cast<std::size_t>(password.size())),
                         std::span(bytes(salt), static_cast<std::size_t>(salt.size())),
                         static_cast<unsigned>(iterations), std::span(key.data(), key.size()));
        return key;
    }
    // Sha1 gets this far only with an iteration count below one.
    const EVP_MD* md = digest == Digest::Sha1 ? EVP_sha1() : EVP_sha256();
    require_openssl(
        PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()), bytes(salt),
                          static_cast<int>(salt.size()), iterations, md, length, key.data()),
        "PKCS5_PBKDF2_HMAC");
    return key;
}

QByteArray aes256_cfb_encrypt(const SecureBytes& key, const QByteArray& iv,
                              const QByteArray& data) {
    // Left uninitialized because cfb_run writes every byte of it.
    QByteArray out(data.size(), Qt::Uninitialized);
    cfb_run(key, iv, data, bytes(out), true);
    return out;
}

// CFB carries no integrity check: a wrong key or altered data gives wrong bytes, not an error.
SecureBytes aes256_cfb_decrypt(const SecureBytes& key, const QByteArray& iv,
                               const QByteArray& data) {
    SecureBytes out(static_cast<std::size_t>(data.size()));
    cfb_run(key, iv, data, out.data(), false);
    return out;
}

namespace {

const unsigned char* bytes(const SecureBytes& s) {
    return s.data();
}

void require_gcm_nonce(const QByteArray& nonce) {
    if (nonce.size() != GCM_NONCE_SIZE) throw Error(QStringLiteral("GCM nonce must be 12 bytes"));
}

int int_size(std::size_t n) {
    return static_cast<int>(n);
}

}  // namespace

// Returns the ciphertext with the tag appended; the nonce is not included, so the caller must keep
// it for opening. A nonce must never be used twice with the same key, or GCM loses its protection.
QByteArray aes256_gcm_seal(const SecureBytes& key, const QByteArray& nonce,
                           const SecureBytes& plaintext, const QByteArray& aad) {
    require_key(key);
    require_gcm_nonce(nonce);
    const CipherCtx ctx = new_cipher_ctx();
    require_openssl(
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)),
        "EVP_EncryptInit_ex");
    int len = 0;
    // A null output marks the input as additional data: authenticated but not encrypted. It has to
    // go in before the text.
    require_openssl(EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(aad), int_size(aad.size())),
                    "EVP_EncryptUpdate (aad)");
    QByteArray out(int_size(plaintext.size()) + GCM_TAG_SIZE, '\0');
    if (!plaintext.empty())
        require_openssl(EVP_EncryptUpdate(ctx.get(), bytes(out), &len, bytes(plaintext),
                                          int_size(plaintext.size())),
                        "EVP_EncryptUpdate");
    // GCM writes no bytes here, but the tag can be fetched only after this call. For 100 bytes of
    // plaintext the tag then starts at offset 100.
    require_openssl(EVP_EncryptFinal_ex(ctx.get(), bytes(out) + plaintext.size(), &len),
                    "EVP_EncryptFinal_ex");
    require_openssl(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, GCM_TAG_SIZE,
                                        bytes(out) + plaintext.size()),
                    "EVP_CTRL_GCM_GET_TAG");
    return out;
}

// Gives nothing when the input is too short to hold a tag or when authentication fails (wrong key,
// nonce, additional data or altered bytes). Wrong key or nonce sizes throw instead.
std::optional<SecureBytes> aes256_gcm_open(const SecureBytes& key, const QByteArray& nonce,
                                           const QByteArray& sealed, const QByteArray& aad) {
    require_key(key);
    require_gcm_nonce(nonce);
    if (sealed.size() < GCM_TAG_SIZE) return std::nullopt;
    const auto text_size = static_cast<std::size_t>(sealed.size() - GCM_TAG_SIZE);
    const CipherCtx ctx = new_cipher_ctx();
    require_openssl(
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)),
        "EVP_DecryptInit_ex");
    int len = 0;
    require_openssl(EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(aad), int_size(aad.size())),
                    "EVP_DecryptUpdate (aad)");
    // Holds unverified plaintext until the final call accepts the tag, so it must not leave this
    // function earlier.
    SecureBytes out(text_size);
    if (text_size > 0)
        require_openssl(
            EVP_DecryptUpdate(ctx.get(), out.data(), &len, bytes(sealed), int_size(text_size)),
            "EVP_DecryptUpdate");
    QByteArray tag = sealed.right(GCM_TAG_SIZE);
    require_openssl(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, GCM_TAG_SIZE, bytes(tag)),
                    "EVP_CTRL_GCM_SET_TAG");
    unsigned char end[AES_BLOCK_SIZE];
    // The tag is compared here, which is why it must be set beforehand.
    if (EVP_DecryptFinal_ex(ctx.get(), end, &len) <= 0) return std::nullopt;
    return out;
}

// HKDF-SHA256 yields at most 255 × 32 = 8160 bytes; a longer request makes the derivation fail and
// throws.
SecureBytes hkdf_sha256(const SecureBytes& ikm, const QByteArray& salt, const QByteArray& info,
                        int length) {
    using Ctx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
    const Ctx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), &EVP_PKEY_CTX_free);
    if (!ctx) throw_openssl_error("EVP_PKEY_CTX_new_id");
    require_openssl(EVP_PKEY_derive_init(ctx.get()), "EVP_PKEY_derive_init");
    require_openssl(EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()), "HKDF digest");
    require_openssl(EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), bytes(salt), int_size(salt.size())),
                    "HKDF salt");
    require_openssl(EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), ikm.data(), int_size(ikm.size())),
                    "HKDF key");
    require_openssl(EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), bytes(info), int_size(info.size())),
                    "HKDF info");
    SecureBytes out(static_cast<std::size_t>(length));
    // Goes in as the buffer's capacity, which is also the number of bytes HKDF derives.
    std::size_t out_len = out.size();
    require_openssl(EVP_PKEY_derive(ctx.get(), out.data(), &out_len), "HKDF");
    return out;
}

// Only the contents are compared in constant time; differing lengths return at once.
bool equal_constant_time(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), static_cast<std::size_t>(a.size())) == 0;
}

}  // namespace kessvane::platform
