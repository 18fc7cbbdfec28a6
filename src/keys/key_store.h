#pragma once

#include "platform/context.h"
#include "platform/pkey.h"
#include "platform/secure_bytes.h"

#include <QString>

namespace kessvane {

// The user's own RSA key pair in <app data>/key: public.pem in the clear, the private key
// only as private_key.enc, protected under the master password from the credential store.

QString key_dir();          // <app data>/key, created when missing
QString public_key_path();  // key_dir()/public.pem

void generate_keys(Context& ctx);      // reports in boxes, never throws
void regenerate_keys(Context& ctx);    // reports in boxes
void export_public_key(Context& ctx);  // asks where, reports in boxes

// The private key's PEM text (PKCS#1), decrypted with the master password. Throws Error
// with the user-facing texts when something is missing or the password is not registered.
SecureBytes decrypt_private_key_bytes(Context& ctx);
PKey load_private_key(Context& ctx);
void encrypt_private_key(Context& ctx, const SecureBytes& private_key_pem);
void ensure_encrypted_key(Context& ctx);
SecureBytes derive_key(const QByteArray& password, const QByteArray& salt);

// A plain box owned by no window.
void show_info(Context& ctx, const QString& title, const QString& message);
void show_error(Context& ctx, const QString& title, const QString& message);

// PEM export form: 64-character Base64 lines, LF, no line feed after the end marker.
QByteArray public_key_pem(EVP_PKEY* key);
SecureBytes private_key_pem(EVP_PKEY* key);

}  // namespace kessvane
