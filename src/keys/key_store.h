#pragma once

#include <QString>

#include "platform/context.h"
#include "platform/errors.h"
#include "platform/pkey.h"
#include "platform/secure_bytes.h"

namespace kessvane {

// The user's own RSA key pair in <app data>/key: public.pem in the clear, the private key
// only as private_key.enc, protected under the master password from the credential store.

inline constexpr int RSA_KEY_BITS = 2048;
inline constexpr int KEY_DERIVATION_ITERATIONS = 100000;
inline constexpr int SALT_SIZE = 16;
inline constexpr int IV_SIZE = 16;

// Paths, worked out at each call. key_dir() creates the application data directory when it
// is missing, but not the key directory itself (generate_keys does that).
QString key_dir();             // <app data>/key
QString public_key_path();     // key_dir()/public.pem
QString encrypted_key_path();  // key_dir()/private_key.enc (ENCRYPTED_KEY_FILE)
QString salt_path();           // key_dir()/salt.bin (SALT_FILE)
QString plain_key_path();      // key_dir()/private.pem, legacy plain key (PLAIN_KEY_FILE)

void generate_keys(Context& ctx);      // reports in boxes, never throws
void regenerate_keys(Context& ctx);    // reports in boxes
void export_public_key(Context& ctx);  // asks where, reports in boxes

// private_key.enc does not open under the master password now registered: it was protected
// under an earlier one (the master password was reset since), or it is not a key file at all.
class ForeignMasterPasswordError : public Error {
public:
    ForeignMasterPasswordError();
};

// The private key's PEM text (PKCS#1), decrypted with the master password. Throws Error
// with the user-facing texts when something is missing or the password is not registered.
SecureBytes decrypt_private_key_bytes(Context& ctx);
// Throws ForeignMasterPasswordError when private_key.enc does not decrypt to PEM text, and
// Error "❌ 秘密鍵のインポートに失敗しました: ..." when the text is not an RSA key.
PKey load_private_key(Context& ctx);
PKey parse_private_key(const SecureBytes& pem);
void encrypt_private_key(Context& ctx, const SecureBytes& private_key_pem);
void ensure_encrypted_key(Context& ctx);
// PBKDF2-HMAC-SHA256, 100000 iterations, 32 bytes. In its own namespace because the
// password-mode container has a derive_key of its own with the same signature.
namespace key_store {
SecureBytes derive_key(const QByteArray& password, const QByteArray& salt);
}

// A plain box owned by no window.
void show_info(Context& ctx, const QString& title, const QString& message);
void show_error(Context& ctx, const QString& title, const QString& message);

// PEM export form: 64-character Base64 lines, LF, no line feed after the end marker.
QByteArray public_key_pem(EVP_PKEY* key);
SecureBytes private_key_pem(EVP_PKEY* key);

// The master password from the credential store as UTF-8; throws Error
// "❌ keyringにマスターパスワードが登録されていません。" when none is registered.
SecureBytes master_password_utf8(Context& ctx);

}  // namespace kessvane
