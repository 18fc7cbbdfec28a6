#pragma once

#include <QByteArray>
#include <QString>

#include "platform/context.h"
#include "platform/errors.h"
#include "platform/pkey.h"
#include "platform/secure_bytes.h"

namespace kessvane::keys {

// Opening the private key: the master password from the credential store, the salt and the
// protected key file (key_store.h), PBKDF2 and AES-256-CFB. Nothing is cached between loads.

// The own private key cannot be used: no master password registered, the protected key or
// its salt missing, or one of the cases below. Reading a key file that is there but cannot be
// read is a FileError instead.
class UnusableKeyError : public platform::Error {
public:
    using Error::Error;
};

// private_key.enc does not open under the master password now registered: it was protected
// under an earlier one (the master password was reset since), or it is not a key file at all.
class ForeignMasterPasswordError : public UnusableKeyError {
public:
    ForeignMasterPasswordError();
};

// public.pem is not the public half of the private key: another key's public.pem was put in
// the key folder (by mistake or on purpose). What is encrypted to it the owner cannot open,
// and what it verifies the owner did not sign.
class ForeignPublicKeyError : public UnusableKeyError {
public:
    explicit ForeignPublicKeyError(const QString& path);
};

// The master password from the credential store as UTF-8; throws UnusableKeyError
// "❌ keyringにマスターパスワードが登録されていません。" when none is registered.
platform::SecureBytes master_password_utf8(platform::Context& ctx);

// PBKDF2-HMAC-SHA256, KEY_DERIVATION_ITERATIONS iterations, AES256_KEY_SIZE bytes.
platform::SecureBytes derive_key(const QByteArray& password, const QByteArray& salt);

// The private key's PEM text (PKCS#1), decrypted with the master password. Throws
// UnusableKeyError with the user-facing texts when something is missing or the password is
// not registered.
platform::SecureBytes decrypt_private_key_bytes(platform::Context& ctx);
// Throws ForeignMasterPasswordError when private_key.enc does not decrypt to PEM text,
// UnusableKeyError "❌ 秘密鍵のインポートに失敗しました: ..." when the text is not an RSA key, and
// ForeignPublicKeyError when public.pem exists and is not its public half.
platform::PKey load_private_key(platform::Context& ctx);

// For the uses of public.pem as the owner's key that need no private key (encrypting to
// oneself, exporting or believing the own public key): when the private key can be loaded it
// must match public.pem (ForeignPublicKeyError otherwise). When it cannot (no master password
// registered, no protected key, the credential store out of reach), public.pem is taken as it
// stands, with a warning line, so that these uses still need no master password.
void check_own_public_key(platform::Context& ctx);
platform::PKey parse_private_key(const platform::SecureBytes& pem);

}  // namespace kessvane::keys
