#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

#include "platform/secure_bytes.h"

namespace kessvane::platform {

// Thin wrappers over OpenSSL's EVP interface. Every OpenSSL failure becomes an Error
// carrying OpenSSL's own text.

// The sizes of the primitives, in bytes.
inline constexpr int AES256_KEY_SIZE = 32;
inline constexpr int AES_BLOCK_SIZE = 16;  // also the CFB IV
inline constexpr int GCM_NONCE_SIZE = 12;
inline constexpr int GCM_TAG_SIZE = 16;
inline constexpr int SHA256_SIZE = 32;

QByteArray random_bytes(int count);  // from the OS-seeded CSPRNG (RAND_bytes)
// The same for key material: drawn straight into memory that is wiped when released.
SecureBytes random_secret(int count);

QByteArray sha256(const QByteArray& data);
QString sha256_hex(const QByteArray& data);  // 64 lowercase hexadecimal digits

// HMAC-SHA256 of `data` under `key` (SHA256_SIZE bytes).
QByteArray hmac_sha256(const unsigned char* key, std::size_t key_size, QByteArrayView data);

// SHA-1 with at least one iteration runs on pbkdf2_hmac_sha1 (the same bytes, faster).
enum class Digest { Sha1, Sha256 };
SecureBytes pbkdf2(const QByteArray& password, const QByteArray& salt, int iterations,
                   Digest digest, int length);

// AES-256-CFB128 (AES_BLOCK_SIZE-byte IV), both directions.
QByteArray aes256_cfb_encrypt(const SecureBytes& key, const QByteArray& iv, const QByteArray& data);
SecureBytes aes256_cfb_decrypt(const SecureBytes& key, const QByteArray& iv,
                               const QByteArray& data);

// AES-256-GCM of a short message in one call, with associated data: the ciphertext followed by
// its GCM_TAG_SIZE-byte tag. `nonce` has GCM_NONCE_SIZE bytes and is never used twice per key.
QByteArray aes256_gcm_seal(const SecureBytes& key, const QByteArray& nonce,
                           const SecureBytes& plaintext, const QByteArray& aad);
// Its inverse: nothing when the tag does not match (a wrong key, or any byte of the message,
// the nonce or the associated data changed).
std::optional<SecureBytes> aes256_gcm_open(const SecureBytes& key, const QByteArray& nonce,
                                           const QByteArray& sealed, const QByteArray& aad);

// HKDF-SHA256 (RFC 5869): `length` bytes from the input key material, salt and context.
SecureBytes hkdf_sha256(const SecureBytes& ikm, const QByteArray& salt, const QByteArray& info,
                        int length);

// Constant-time comparison of two byte strings of any length.
bool equal_constant_time(const QByteArray& a, const QByteArray& b);

// Throws Error with OpenSSL's text unless `ok` is an OpenSSL success status (positive).
void require_openssl(int ok, const char* what);

// The newest OpenSSL error queue text, for messages ("" when the queue is empty).
QString openssl_error_text();
[[noreturn]] void throw_openssl_error(const char* what);

}  // namespace kessvane::platform
