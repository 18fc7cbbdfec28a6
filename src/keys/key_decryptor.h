#pragma once

#include <QByteArray>

#include "platform/context.h"
#include "platform/errors.h"
#include "platform/pkey.h"
#include "platform/secure_bytes.h"

namespace kessvane::keys {

// Opening the private key: the master password from the credential store, the salt and the
// protected key file (key_store.h), PBKDF2 and AES-256-CFB. Nothing is cached between loads.

// private_key.enc does not open under the master password now registered: it was protected
// under an earlier one (the master password was reset since), or it is not a key file at all.
class ForeignMasterPasswordError : public platform::Error {
public:
    ForeignMasterPasswordError();
};

// The master password from the credential store as UTF-8; throws Error
// "❌ keyringにマスターパスワードが登録されていません。" when none is registered.
platform::SecureBytes master_password_utf8(platform::Context& ctx);

// PBKDF2-HMAC-SHA256, KEY_DERIVATION_ITERATIONS iterations, AES256_KEY_SIZE bytes.
platform::SecureBytes derive_key(const QByteArray& password, const QByteArray& salt);

// The private key's PEM text (PKCS#1), decrypted with the master password. Throws Error
// with the user-facing texts when something is missing or the password is not registered.
platform::SecureBytes decrypt_private_key_bytes(platform::Context& ctx);
// Throws ForeignMasterPasswordError when private_key.enc does not decrypt to PEM text, and
// Error "❌ 秘密鍵のインポートに失敗しました: ..." when the text is not an RSA key.
platform::PKey load_private_key(platform::Context& ctx);
platform::PKey parse_private_key(const platform::SecureBytes& pem);

}  // namespace kessvane::keys
