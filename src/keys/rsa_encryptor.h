#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "platform/context.h"
#include "platform/pkey.h"
#include "platform/secure_bytes.h"

namespace kessvane::keys {

// RSA mode, encrypting: the dialogs and boxes around sealing a file for a public key
// (rqel_file.h); the opening side is in rsa_decryptor.h.

// The output path, or nothing when the user cancelled or the failure was already reported in
// a box; reading the input and writing the output throw Error. A file given is the one the
// user already chose: its file dialog is skipped.
std::optional<QString> encrypt_file_with_dialog(platform::Context& ctx,
                                                const std::optional<QString>& source = {});

// The recipient chooser; its boxes belong to `parent`, else to the context's owner.
std::optional<QString> choose_key_dialog(platform::Context& ctx, QWidget* parent = nullptr);

struct PublicKeyEntry {
    QString name;  // "自分の公開鍵" or "Trusted: " and the trusted_label of the file name
    QString path;
};
// The own public key when it exists, then the trusted folder's ".pem" files in listing order.
// The trusted folder is only read here, never created.
std::vector<PublicKeyEntry> list_available_public_keys();

// A PEM public key usable for RSA-OAEP; throws Error otherwise, UnfitKeyError for a key
// too weak to encrypt to.
platform::PKey load_rsa_key(const QString& path);
// The key to encrypt for: load_rsa_key, and for the own public.pem the check that it is still
// the other half of the own private key (check_own_public_key).
platform::PKey load_recipient_key(platform::Context& ctx, const QString& path);

}  // namespace kessvane::keys
