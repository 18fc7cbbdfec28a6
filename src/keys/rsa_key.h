#pragma once

#include <QByteArray>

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

// RSA-OAEP with SHA-256, MGF1-SHA-256 and an empty label.
QByteArray rsa_oaep_wrap(EVP_PKEY* key, const platform::SecureBytes& secret);
// Throws InvalidDataError when the wrapped bytes do not decrypt under this key.
platform::SecureBytes rsa_oaep_unwrap(EVP_PKEY* key, const QByteArray& wrapped);

// RSASSA-PKCS1-v1_5 over a SHA-256 digest (32 bytes) computed by the caller, so that a file
// is hashed once however many keys are tried.
QByteArray rsa_sign_sha256(EVP_PKEY* private_key, const QByteArray& digest);
bool rsa_verify_sha256(EVP_PKEY* key, const QByteArray& digest, const QByteArray& signature);

}  // namespace kessvane::keys
