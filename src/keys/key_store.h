#pragma once

#include <QString>

#include "platform/context.h"
#include "platform/errors.h"
#include "platform/pkey.h"
#include "platform/secure_bytes.h"

namespace kessvane::keys {

// The user's own RSA key pair in <app data>/key: public.pem in the clear, the private key
// only as private_key.enc, protected under the master password from the credential store.

inline constexpr int RSA_KEY_BITS = 2048;
inline constexpr int KEY_DERIVATION_ITERATIONS = 100000;
inline constexpr int SALT_SIZE = 16;  // salt.bin; the IV of private_key.enc is one AES block

// Paths, worked out at each call. key_dir() creates the application data directory when it
// is missing, but not the key directory itself (generate_keys does that).
QString key_dir();             // <app data>/key
QString public_key_path();     // key_dir()/public.pem
QString encrypted_key_path();  // key_dir()/private_key.enc (ENCRYPTED_KEY_FILE)
QString salt_path();           // key_dir()/salt.bin (SALT_FILE)
QString plain_key_path();      // key_dir()/private.pem, legacy plain key (PLAIN_KEY_FILE)
// Whether `path` names the own public.pem (after resolving links and relative parts).
bool is_own_public_key_file(const QString& path);

void generate_keys(platform::Context& ctx);      // reports in boxes, never throws
void regenerate_keys(platform::Context& ctx);    // reports in boxes
void export_public_key(platform::Context& ctx);  // asks where, reports in boxes

void encrypt_private_key(platform::Context& ctx, const platform::SecureBytes& private_key_pem);
void ensure_encrypted_key(platform::Context& ctx);

// A plain box owned by no window.
void show_info(platform::Context& ctx, const QString& title, const QString& message);
void show_error(platform::Context& ctx, const QString& title, const QString& message);

}  // namespace kessvane::keys
