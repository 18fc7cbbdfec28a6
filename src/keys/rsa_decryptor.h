#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/context.h"
#include "platform/pkey.h"
#include "platform/secure_bytes.h"

namespace kessvane::keys {

// RSA mode, decrypting: the dialogs and boxes around opening a .rqel file with the own
// private key (rqel_file.h).

// The output path, or nothing when the user cancelled or the failure was already reported in
// a box; reading the input and writing the output throw Error. A file given is the one the
// user already chose: its file dialog is skipped. An existing output is replaced only when the
// user says so (the question defaults to no).
std::optional<QString> decrypt_file_with_dialog(platform::Context& ctx,
                                                const std::optional<QString>& file_path = {});

// Opens a container with the own private key: asks for the master password where the key
// needs it, shows every failure in a box, and writes the plaintext to `output`. Nothing back
// after a box; CancelledError propagates.
std::optional<QString> decrypt_rsa_file(platform::Context& ctx, const QString& container,
                                        const QString& output, const QString& user,
                                        const QString& memo);

// Nothing after showing the "wrong key or damaged file" box.
std::optional<platform::SecureBytes> rsa_decrypt_key(platform::Context& ctx,
                                                     const QByteArray& wrapped,
                                                     EVP_PKEY* private_key);

// Where a container decrypts to: ".rqel" (any letter case) stripped, else ".dec" appended.
QString rsa_output_path(const QString& container_path);
// Whether something is at `output` already (a dangling symbolic link counts).
bool output_exists(const QString& output);

}  // namespace kessvane::keys
