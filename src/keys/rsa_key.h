#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/errors.h"
#include "platform/pkey.h"
#include "platform/secure_bytes.h"

namespace kessvane::keys {

// RSA key parsing and the RSA primitives the keys folder uses (OAEP-SHA256 key wrapping,
// PKCS#1 v1.5 signatures over SHA-256). Failures throw Error with OpenSSL's text.

struct ParsedRsaKey {
    platform::PKey key;
    bool is_private = false;
};

// Parses PEM text holding an RSA key: SubjectPublicKeyInfo, PKCS#1 RSAPublicKey, or a private
// key (PKCS#1 or unencrypted PKCS#8). Throws InvalidDataError when the text holds none of them.
ParsedRsaKey parse_rsa_pem(const QByteArray& pem);

int rsa_bits(EVP_PKEY* key);

// What makes a public key unfit to encrypt to, to trust or to believe for a signature. With
// e = 1 RSA is the identity and a wrapped file key lies in the container in the clear; a small
// exponent or a malformed modulus invites the known attacks.
inline constexpr int MIN_RSA_BITS = 2048;
enum class KeyFlaw {
    TooShort,      // modulus below MIN_RSA_BITS
    WeakExponent,  // public exponent even or below 65537
    Malformed,     // OpenSSL's own check of the public key fails
};
std::optional<KeyFlaw> public_key_flaw(EVP_PKEY* key);
// The flaw as the user reads it.
QString key_flaw_text(KeyFlaw flaw, EVP_PKEY* key);

// A public key refused for one of the flaws above.
class UnfitKeyError : public platform::InvalidDataError {
public:
    UnfitKeyError(KeyFlaw flaw, const QString& message)
        : platform::InvalidDataError(message), flaw(flaw) {}
    KeyFlaw flaw;
};
// Throws UnfitKeyError "<where>: この公開鍵は使用できません。<flaw>" for an unfit key.
void require_fit_public_key(EVP_PKEY* key, const QString& where);

// RSA-OAEP with SHA-256, MGF1-SHA-256 and an empty label.
QByteArray rsa_oaep_wrap(EVP_PKEY* key, const platform::SecureBytes& secret);
// Throws InvalidDataError when the wrapped bytes do not decrypt under this key.
platform::SecureBytes rsa_oaep_unwrap(EVP_PKEY* key, const QByteArray& wrapped);

// RSA signatures over a SHA-256 digest (32 bytes) computed by the caller, so that a file is
// hashed once however many keys are tried: RSASSA-PKCS1-v1_5 (the detached .sig files), or
// RSASSA-PSS with MGF1-SHA-256 and a salt as long as the digest (what vouches for chain blocks).
enum class RsaSignature { Pkcs1, Pss };
QByteArray rsa_sign_sha256(EVP_PKEY* private_key, const QByteArray& digest,
                           RsaSignature scheme = RsaSignature::Pkcs1);
bool rsa_verify_sha256(EVP_PKEY* key, const QByteArray& digest, const QByteArray& signature,
                       RsaSignature scheme = RsaSignature::Pkcs1);

}  // namespace kessvane::keys
