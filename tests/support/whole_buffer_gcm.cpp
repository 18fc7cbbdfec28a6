/*
 * Encrypts and decrypts whole buffers with AES-256-GCM through OpenSSL's EVP calls. Both
 * directions keep one order: check the key, create a context, choose the cipher, set the nonce
 * length, give key and nonce, then pass the data in slices. Sealing reads the tag after the final
 * call, while opening sets the expected tag before it, because that call decides whether the
 * plaintext is handed over.
 */
#include "support/whole_buffer_gcm.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "platform/big_buffer.h"
#include "platform/crypto.h"
#include "platform/errors.h"

namespace kessvane::test {

using platform::big_buffer;
using platform::GCM_TAG_SIZE;
using platform::require_openssl;
using platform::SecureBytes;

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The pointer owns the context, so it is freed on every way out, an exception from a later step
// included.
CipherCtx new_cipher_ctx() {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) platform::throw_openssl_error("EVP_CIPHER_CTX_new");
    return ctx;
}

const unsigned char* bytes(const QByteArray& a) {
    return reinterpret_cast<const unsigned char*>(a.constData());
}

// data() detaches a shared QByteArray first, so writing through this pointer leaves other copies
// unchanged.
unsigned char* bytes(QByteArray& a) {
    return reinterpret_cast<unsigned char*>(a.data());
}

// OpenSSL takes the key as a bare pointer without a length and reads 32 bytes for this cipher, so
// a shorter key would be read past its end.
void require_key(const SecureBytes& key) {
    if (key.size() != platform::AES256_KEY_SIZE) {
        throw platform::Error(QStringLiteral("AES-256 key must be 32 bytes"));
    }
}

}  // namespace

GcmSealed aes256_gcm_seal(const SecureBytes& key, const QByteArray& nonce,
                          const QByteArray& plaintext) {
    require_key(key);
    auto ctx = new_cipher_ctx();
    require_openssl(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr),
                    "EVP_EncryptInit_ex");
    // Must come before the nonce is given: the next init call reads as many bytes from it as are
    // set here.
    require_openssl(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN,
                                        static_cast<int>(nonce.size()), nullptr),
                    "EVP_CTRL_GCM_SET_IVLEN");
    require_openssl(EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes(nonce)),
                    "EVP_EncryptInit_ex");
    GcmSealed out;
    out.ciphertext = big_buffer(plaintext.size());
    // EVP_EncryptUpdate takes an int length: feed very large inputs in slices.
    constexpr qsizetype SLICE = 1 << 30;
    // A plaintext of 2.5 GiB goes in as slices of 1, 1 and 0.5 GiB. GCM puts out as many bytes as
    // it takes in, so one offset serves both buffers. An empty plaintext skips the loop and still
    // gets a tag.
    for (qsizetype off = 0; off < plaintext.size(); off += SLICE) {
        int n = static_cast<int>(std::min(SLICE, plaintext.size() - off));
        int len = 0;
        require_openssl(EVP_EncryptUpdate(ctx.get(), bytes(out.ciphertext) + off, &len,
                                          bytes(plaintext) + off, n),
                        "EVP_EncryptUpdate");
    }
    int tail = 0;
    // Adds no ciphertext in GCM, but it completes the tag, which can be read only afterwards.
    require_openssl(EVP_EncryptFinal_ex(ctx.get(), nullptr, &tail), "EVP_EncryptFinal_ex");
    out.tag.resize(GCM_TAG_SIZE);
    require_openssl(
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, GCM_TAG_SIZE, out.tag.data()),
        "EVP_CTRL_GCM_GET_TAG");
    return out;
}

bool aes256_gcm_open(const SecureBytes& key, const QByteArray& nonce, const QByteArray& ciphertext,
                     const QByteArray& tag, QByteArray& plaintext) {
    require_key(key);
    if (tag.size() != GCM_TAG_SIZE) return false;
    auto ctx = new_cipher_ctx();
    require_openssl(EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr),
                    "EVP_DecryptInit_ex");
    require_openssl(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN,
                                        static_cast<int>(nonce.size()), nullptr),
                    "EVP_CTRL_GCM_SET_IVLEN");
    require_openssl(EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes(nonce)),
                    "EVP_DecryptInit_ex");
    // Decrypted bytes stay in this local buffer because GCM yields them before the tag has been
    // checked.
    QByteArray out = big_buffer(ciphertext.size());
    constexpr qsizetype SLICE = 1 << 30;
    for (qsizetype off = 0; off < ciphertext.size(); off += SLICE) {
        int n = static_cast<int>(std::min(SLICE, ciphertext.size() - off));
        int len = 0;
        require_openssl(
            EVP_DecryptUpdate(ctx.get(), bytes(out) + off, &len, bytes(ciphertext) + off, n),
            "EVP_DecryptUpdate");
    }
    // The control call wants a pointer it could write through, hence a copy of the const tag.
    QByteArray tag_copy = tag;
    require_openssl(
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, GCM_TAG_SIZE, tag_copy.data()),
        "EVP_CTRL_GCM_SET_TAG");
    int tail = 0;
    // A tag that does not match is an expected answer, so it becomes false instead of an
    // exception. The error queue is emptied so that a later OpenSSL failure is not reported with
    // this one's entry.
    if (EVP_DecryptFinal_ex(ctx.get(), nullptr, &tail) != 1) {
        ERR_clear_error();
        platform::wipe(out);
        plaintext.clear();
        return false;
    }
    plaintext = std::move(out);
    return true;
}

}  // namespace kessvane::test
