#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "platform/context.h"
#include "platform/pkey.h"
#include "platform/secure_bytes.h"

namespace kessvane {

// RSA mode: the dialogs and boxes around the .rqel operations of rqel_file.h.

// Both return the output path, or nothing when the user cancelled or the failure was already
// reported in a box; reading the input and writing the output throw Error. A file given is the
// one the user already chose: its file dialog is skipped.
std::optional<QString> encrypt_file_with_dialog(Context& ctx,
                                                const std::optional<QString>& source = {});
std::optional<QString> decrypt_file_with_dialog(Context& ctx,
                                                const std::optional<QString>& file_path = {});

// Opens a container with the own private key: asks for the master password where the key
// needs it, shows every failure in a box, and writes the plaintext to `output`. Nothing back
// after a box; CancelledError propagates.
std::optional<QString> decrypt_rsa_file(Context& ctx, const QString& container,
                                        const QString& output, const QString& user,
                                        const QString& memo);

// The recipient chooser; its boxes belong to `parent`, else to the context's owner.
std::optional<QString> choose_key_dialog(Context& ctx, QWidget* parent = nullptr);

struct PublicKeyEntry {
    QString name;  // "自分の公開鍵" or "Trusted: <file name without extension>"
    QString path;
};
// The own public key when it exists, then the trusted folder's ".pem" files in listing order.
// The trusted folder is only read here, never created.
std::vector<PublicKeyEntry> list_available_public_keys();

// A PEM public key usable for RSA-OAEP; throws Error otherwise.
PKey load_rsa_key(const QString& path);
// Nothing after showing the "wrong key or damaged file" box.
std::optional<SecureBytes> rsa_decrypt_key(Context& ctx, const QByteArray& wrapped,
                                           EVP_PKEY* private_key);
PKey load_private(Context& ctx);

// Where a container decrypts to: ".rqel" stripped, else ".dec" appended.
QString rsa_output_path(const QString& container_path);

}  // namespace kessvane
