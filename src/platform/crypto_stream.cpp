/*
 * Encrypts or decrypts with AES-256-GCM, and hashes with SHA-256, piece by piece, so the data need
 * not be in memory at once. Each class keeps one OpenSSL context in its Ctx: the constructor sets
 * it up, update() feeds it and one finishing call closes it. A decrypting stream hands out
 * plaintext before the tag is checked, so a caller must not rely on that output until
 * finish_decrypt returns true. OpenSSL failures throw, except in finish_decrypt, which answers
 * false.
 */
#include "platform/crypto_stream.h"

#include <openssl/evp.h>

#include <climits>

#include "platform/crypto.h"
#include "platform/errors.h"

namespace kessvane::platform {

namespace {

const unsigned char* bytes(QByteArrayView a) {
    return reinterpret_cast<const unsigned char*>(a.data());
}

// EVP takes int lengths: feed larger pieces in slices.
constexpr qsizetype SLICE = qsizetype{1} << 30;

}  // namespace

struct GcmStream::Ctx {
    EVP_CIPHER_CTX* evp = EVP_CIPHER_CTX_new();
    bool encrypt = true;
    ~Ctx() { EVP_CIPHER_CTX_free(evp); }
};

GcmStream::GcmStream(Direction direction, const SecureBytes& key, QByteArrayView nonce)
    : ctx_(std::make_unique<Ctx>()) {
    if (!ctx_->evp) throw_openssl_error("EVP_CIPHER_CTX_new");
    if (key.size() != AES256_KEY_SIZE) throw Error(QStringLiteral("AES-256 key must be 32 bytes"));
    ctx_->encrypt = direction == Direction::Encrypt;
    const int enc = ctx_->encrypt ? 1 : 0;
    require_openssl(EVP_CipherInit_ex(ctx_->evp, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc),
                    "EVP_CipherInit_ex");
    // The nonce length must be set after the cipher is chosen and before the nonce is handed over,
    // because OpenSSL reads as many nonce bytes as the length then in force. Hence two init calls,
    // the first without key or nonce.
    require_openssl(EVP_CIPHER_CTX_ctrl(ctx_->evp, EVP_CTRL_GCM_SET_IVLEN,
                                        static_cast<int>(nonce.size()), nullptr),
                    "EVP_CTRL_GCM_SET_IVLEN");
    require_openssl(EVP_CipherInit_ex(ctx_->evp, nullptr, nullptr, key.data(), bytes(nonce), enc),
                    "EVP_CipherInit_ex");
}

GcmStream::~GcmStream() = default;

void GcmStream::update(QByteArrayView in, char* out) {
    // An input of 2.5 GiB goes in at offsets 0, 1 GiB and 2 GiB, the last slice being half a GiB.
    // GCM gives out as many bytes as it takes in, so the same offset serves both sides. Empty
    // input makes no call.
    for (qsizetype at = 0; at < in.size(); at += SLICE) {
        const int n = static_cast<int>(std::min(SLICE, in.size() - at));
        int len = 0;
        require_openssl(EVP_CipherUpdate(ctx_->evp, reinterpret_cast<unsigned char*>(out + at),
                                         &len, bytes(in) + at, n),
                        "EVP_CipherUpdate");
    }
}

QByteArray GcmStream::finish_encrypt() {
    unsigned char tail[16];
    int len = 0;
    // The tag exists only after the final call, which writes nothing to `tail` in GCM.
    require_openssl(EVP_CipherFinal_ex(ctx_->evp, tail, &len), "EVP_CipherFinal_ex");
    QByteArray tag(GCM_TAG_SIZE, '\0');
    require_openssl(EVP_CIPHER_CTX_ctrl(ctx_->evp, EVP_CTRL_GCM_GET_TAG, GCM_TAG_SIZE, tag.data()),
                    "EVP_CTRL_GCM_GET_TAG");
    return tag;
}

bool GcmStream::finish_decrypt(QByteArrayView tag) {
    // OpenSSL will read GCM_TAG_SIZE bytes from the copy, so a tag of another length is turned
    // down first.
    if (tag.size() != GCM_TAG_SIZE) return false;
    QByteArray copy = tag.toByteArray();
    if (EVP_CIPHER_CTX_ctrl(ctx_->evp, EVP_CTRL_GCM_SET_TAG, GCM_TAG_SIZE, copy.data()) <= 0) {
        return false;
    }
    unsigned char tail[16];
    int len = 0;
    return EVP_CipherFinal_ex(ctx_->evp, tail, &len) > 0;
}

struct Sha256Stream::Ctx {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256Stream::Sha256Stream() : ctx_(std::make_unique<Ctx>()) {
    if (!ctx_->md) throw_openssl_error("EVP_MD_CTX_new");
    require_openssl(EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr), "EVP_DigestInit_ex");
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(QByteArrayView b) {
    require_openssl(EVP_DigestUpdate(ctx_->md, b.data(), static_cast<size_t>(b.size())),
                    "EVP_DigestUpdate");
}

QByteArray Sha256Stream::digest() {
    QByteArray out(32, '\0');
    unsigned int len = 0;
    require_openssl(
        EVP_DigestFinal_ex(ctx_->md, reinterpret_cast<unsigned char*>(out.data()), &len),
        "EVP_DigestFinal_ex");
    return out;
}

// Finalises the context through digest(), so call one of the two, once.
QString Sha256Stream::hex_digest() {
    return QString::fromLatin1(digest().toHex());
}

}  // namespace kessvane::platform
