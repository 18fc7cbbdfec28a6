/*
 * Reads RSA keys from PEM, judges whether a public key is fit to encrypt to, and wraps, unwraps,
 * signs and verifies through OpenSSL's EVP interface. Each operation makes its own context,
 * initialises it for one purpose, sets the padding and only then runs, because the padding setters
 * need an initialised context. No state is kept between calls except OpenSSL's per-thread error
 * queue. Code that turns an OpenSSL failure into an ordinary answer clears that queue, so that old
 * entries do not show up in a later error text.
 */
#include "keys/rsa_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <memory>

#include "platform/crypto.h"
#include "platform/errors.h"

namespace kessvane::keys {

namespace {

using DecoderCtx = std::unique_ptr<OSSL_DECODER_CTX, decltype(&OSSL_DECODER_CTX_free)>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// The pointer is borrowed: it holds only while the array lives and is not modified.
const unsigned char* bytes(const QByteArray& a) {
    return reinterpret_cast<const unsigned char*>(a.constData());
}

// Encrypted private keys are not ours to open: refuse instead of letting OpenSSL prompt.
int no_passphrase(char*, size_t, size_t*, const OSSL_PARAM*, void*) {
    // Zero reports that no passphrase was obtained, so decoding an encrypted key fails like any
    // other unreadable PEM.
    return 0;
}

// The context is not yet tied to an operation; the caller must run the matching init function
// before setting any padding.
PKeyCtx new_pkey_ctx(EVP_PKEY* key) {
    PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), &EVP_PKEY_CTX_free);
    if (!ctx) platform::throw_openssl_error("EVP_PKEY_CTX_new_from_pkey");
    return ctx;
}

// Wrap and unwrap share this function so that their parameters cannot drift apart; changing a
// digest here would make existing containers impossible to unwrap. The padding goes first because
// the OAEP digest is accepted only in OAEP mode. With SHA-256 a 2048-bit key has room for 256 -
// 2*32 - 2 = 190 bytes, so a 32-byte file key fits.
void set_oaep_sha256(EVP_PKEY_CTX* ctx) {
    platform::require_openssl(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING),
                              "RSA OAEP padding");
    platform::require_openssl(EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()), "RSA OAEP digest");
    platform::require_openssl(EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()), "RSA MGF1 digest");
}

void set_signature_sha256(EVP_PKEY_CTX* ctx, RsaSignature scheme) {
    if (scheme == RsaSignature::Pss) {
        platform::require_openssl(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING),
                                  "RSA PSS padding");
        // The salt is as long as the digest, 32 bytes for SHA-256, and verification expects that
        // same length.
        platform::require_openssl(EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, RSA_PSS_SALTLEN_DIGEST),
                                  "RSA PSS salt length");
        platform::require_openssl(EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()),
                                  "RSA PSS mask digest");
    } else {
        platform::require_openssl(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING),
                                  "RSA PKCS#1 padding");
    }
    // Naming the digest does not make OpenSSL hash anything: sign and verify take a finished
    // 32-byte SHA-256 value.
    platform::require_openssl(EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()),
                              "RSA signature digest");
}

using Bignum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// The smallest public exponent we take, the one every common tool uses.
constexpr BN_ULONG MIN_PUBLIC_EXPONENT = 65537;

// The return code is not needed, since a failed lookup leaves e null and callers handle null. On
// success OpenSSL allocates the number and the returned Bignum frees it.
Bignum public_exponent(EVP_PKEY* key) {
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
    ERR_clear_error();
    return Bignum(e, &BN_free);
}

// A missing exponent counts as weak. So 3 is weak for its size and 65538 for being even, while
// 65537 passes because the comparison is strict.
bool weak_exponent(const BIGNUM* e) {
    // BN_get_word gives all ones for a value wider than a word: large is not weak.
    return e == nullptr || !BN_is_odd(e) || BN_get_word(e) < MIN_PUBLIC_EXPONENT;
}

// OpenSSL's check of a public key: an odd modulus without small factors that is not a prime
// power, and an exponent it accepts.
bool passes_openssl_check(EVP_PKEY* key) {
    // new_pkey_ctx would throw here; this check has to answer false instead when no context can be
    // made.
    PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), &EVP_PKEY_CTX_free);
    const bool ok = ctx && EVP_PKEY_public_check(ctx.get()) == 1;
    ERR_clear_error();
    return ok;
}

QString exponent_text(const BIGNUM* e) {
    if (e == nullptr) return QStringLiteral("?");
    // Keeps the message short for huge exponents: 65537 is printed in full, while 2^64 needs 65
    // bits and becomes "65 bit".
    if (BN_num_bits(e) > 64) return QStringLiteral("%1 bit").arg(BN_num_bits(e));
    char* dec = BN_bn2dec(e);
    const QString text = dec ? QString::fromLatin1(dec) : QStringLiteral("?");
    // BN_bn2dec allocates the string with OpenSSL's allocator, so it must be freed here; a null
    // pointer is accepted.
    OPENSSL_free(dec);
    return text;
}

// A public key has no private exponent, so the lookup fails and leaves an error to clear. When it
// succeeds, d is a copy of secret material, hence BN_clear_free, which wipes it before freeing.
bool has_private_part(EVP_PKEY* key) {
    BIGNUM* d = nullptr;
    bool found = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d) == 1;
    BN_clear_free(d);
    ERR_clear_error();
    return found;
}

}  // namespace

ParsedRsaKey parse_rsa_pem(const QByteArray& pem) {
    EVP_PKEY* raw = nullptr;
    // The decoder is limited to PEM input and RSA keys, but selection 0 and no fixed structure let
    // public and private keys through in their usual PEM forms. Callers tell them apart by
    // is_private. The decoder writes the key to raw, which therefore has to outlive it.
    DecoderCtx dctx(OSSL_DECODER_CTX_new_for_pkey(&raw, "PEM", nullptr, "RSA", 0, nullptr, nullptr),
                    &OSSL_DECODER_CTX_free);
    if (!dctx) platform::throw_openssl_error("OSSL_DECODER_CTX_new_for_pkey");
    OSSL_DECODER_CTX_set_passphrase_cb(dctx.get(), &no_passphrase, nullptr);
    const unsigned char* p = bytes(pem);
    size_t len = static_cast<size_t>(pem.size());
    if (OSSL_DECODER_from_data(dctx.get(), &p, &len) != 1 || raw == nullptr) {
        // The text must be taken before the queue is cleared, or the message would lose its
        // detail.
        QString detail = platform::openssl_error_text();
        ERR_clear_error();
        EVP_PKEY_free(raw);
        QString text = QStringLiteral("PEM 形式の RSA 鍵として読み込めません");
        if (!detail.isEmpty()) text += QStringLiteral(" (%1)").arg(detail);
        throw platform::InvalidDataError(text);
    }
    // From here PKey owns the key; until this line raw had to be freed by hand, as in the failure
    // branch above.
    ParsedRsaKey parsed{platform::PKey(raw), false};
    parsed.is_private = has_private_part(raw);
    return parsed;
}

int rsa_bits(EVP_PKEY* key) {
    return EVP_PKEY_get_bits(key);
}

// The first flaw found wins, so a key that is both too short and has exponent 3 is reported as
// TooShort. The full OpenSSL check comes last, once the simple tests have passed.
std::optional<KeyFlaw> public_key_flaw(EVP_PKEY* key) {
    if (rsa_bits(key) < MIN_RSA_BITS) return KeyFlaw::TooShort;
    if (weak_exponent(public_exponent(key).get())) return KeyFlaw::WeakExponent;
    if (!passes_openssl_check(key)) return KeyFlaw::Malformed;
    return std::nullopt;
}

QString key_flaw_text(KeyFlaw flaw, EVP_PKEY* key) {
    switch (flaw) {
        case KeyFlaw::TooShort:
            return QStringLiteral("鍵長が短すぎます (%1 bit)。2048bit以上を推奨。")
                .arg(rsa_bits(key));
        case KeyFlaw::WeakExponent:
            return QStringLiteral("公開指数が不正です (e=%1)。65537以上の奇数が必要です。")
                .arg(exponent_text(public_exponent(key).get()));
        // Malformed has no number to show and uses the general text after the switch, which also
        // serves any value without a case.
        case KeyFlaw::Malformed:
            break;
    }
    return QStringLiteral("公開鍵の値が不正です（鍵の検査に失敗しました）。");
}

void require_fit_public_key(EVP_PKEY* key, const QString& where) {
    const std::optional<KeyFlaw> flaw = public_key_flaw(key);
    if (!flaw) return;
    // The exception carries the flaw itself beside the text, so a caller can tell the cases apart
    // without reading the message; where names the key's origin.
    throw UnfitKeyError(
        *flaw,
        QStringLiteral("%1: この公開鍵は使用できません。%2").arg(where, key_flaw_text(*flaw, key)));
}

QByteArray rsa_oaep_wrap(EVP_PKEY* key, const platform::SecureBytes& secret) {
    PKeyCtx ctx = new_pkey_ctx(key);
    platform::require_openssl(EVP_PKEY_encrypt_init(ctx.get()), "EVP_PKEY_encrypt_init");
    set_oaep_sha256(ctx.get());
    size_t out_len = 0;
    // Called without an output buffer, EVP_PKEY_encrypt only reports the space needed, 256 bytes
    // for a 2048-bit key. The second call encrypts and sets out_len to the length really written.
    platform::require_openssl(
        EVP_PKEY_encrypt(ctx.get(), nullptr, &out_len, secret.data(), secret.size()),
        "EVP_PKEY_encrypt");
    QByteArray out(static_cast<qsizetype>(out_len), '\0');
    platform::require_openssl(
        EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &out_len,
                         secret.data(), secret.size()),
        "EVP_PKEY_encrypt");
    // The first length was an upper bound, so the array is cut to what was written.
    out.resize(static_cast<qsizetype>(out_len));
    return out;
}

platform::SecureBytes rsa_oaep_unwrap(EVP_PKEY* key, const QByteArray& wrapped) {
    PKeyCtx ctx = new_pkey_ctx(key);
    platform::require_openssl(EVP_PKEY_decrypt_init(ctx.get()), "EVP_PKEY_decrypt_init");
    set_oaep_sha256(ctx.get());
    size_t out_len = 0;
    platform::require_openssl(EVP_PKEY_decrypt(ctx.get(), nullptr, &out_len, bytes(wrapped),
                                               static_cast<size_t>(wrapped.size())),
                              "EVP_PKEY_decrypt");
    // Sized by the query, which may give more than the secret needs: up to 256 bytes for a
    // 2048-bit key, though the file key has 32. SecureBytes is used because plaintext key material
    // lands here.
    platform::SecureBytes out(out_len);
    // A wrong private key or altered wrapped bytes fail here, so the failure is reported as
    // invalid data with OpenSSL's reason; decrypt_for_owner turns it into KeyMismatch.
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &out_len, bytes(wrapped),
                         static_cast<size_t>(wrapped.size())) <= 0) {
        QString detail = platform::openssl_error_text();
        ERR_clear_error();
        throw platform::InvalidDataError(
            QStringLiteral("RSA-OAEP decryption failed: %1").arg(detail));
    }
    // Copies only the out_len bytes that were recovered, so the result's size is that of the
    // secret and not of the larger buffer.
    platform::SecureBytes exact(out.data(), out_len);
    return exact;
}

// The digest must already be computed; the message itself is never seen here. As in rsa_oaep_wrap,
// one call asks for the size and a second one fills the buffer.
QByteArray rsa_sign_sha256(EVP_PKEY* private_key, const QByteArray& digest, RsaSignature scheme) {
    PKeyCtx ctx = new_pkey_ctx(private_key);
    platform::require_openssl(EVP_PKEY_sign_init(ctx.get()), "EVP_PKEY_sign_init");
    set_signature_sha256(ctx.get(), scheme);
    size_t sig_len = 0;
    platform::require_openssl(EVP_PKEY_sign(ctx.get(), nullptr, &sig_len, bytes(digest),
                                            static_cast<size_t>(digest.size())),
                              "EVP_PKEY_sign");
    QByteArray sig(static_cast<qsizetype>(sig_len), '\0');
    platform::require_openssl(
        EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &sig_len,
                      bytes(digest), static_cast<size_t>(digest.size())),
        "EVP_PKEY_sign");
    sig.resize(static_cast<qsizetype>(sig_len));
    return sig;
}

// A signature that does not hold returns false, while a failure to set up the context throws. The
// scheme must be the one used for signing: a PSS signature checked as PKCS#1 gives false.
bool rsa_verify_sha256(EVP_PKEY* key, const QByteArray& digest, const QByteArray& signature,
                       RsaSignature scheme) {
    PKeyCtx ctx = new_pkey_ctx(key);
    platform::require_openssl(EVP_PKEY_verify_init(ctx.get()), "EVP_PKEY_verify_init");
    set_signature_sha256(ctx.get(), scheme);
    // 0 is a signature that does not hold; below 0 a malformed one (a wrong length, say).
    int rc = EVP_PKEY_verify(ctx.get(), bytes(signature), static_cast<size_t>(signature.size()),
                             bytes(digest), static_cast<size_t>(digest.size()));
    // A refused signature is an ordinary answer, so its queued errors are dropped and cannot
    // appear in an unrelated message later.
    ERR_clear_error();
    return rc == 1;
}

}  // namespace kessvane::keys
