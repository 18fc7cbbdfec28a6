#pragma once

#include <QString>
#include <optional>

#include "keys/recipients.h"
#include "keys/rsa_core.h"
#include "platform/context.h"
#include "platform/pkey.h"
#include "platform/prompts.h"

namespace kessvane::keys {

// RSA mode, encrypting: the dialogs and boxes around sealing a file for a public key
// (rqel_file.h); the opening side is in rsa_decryptor.h.

// The output path, or nothing when the user cancelled or the failure was already reported in
// a box; reading the input and writing the output throw Error. A file given is the one the
// user already chose: its file dialog is skipped. The sealing itself is encrypt_for_recipient.
std::optional<QString> encrypt_file_with_dialog(platform::Context& ctx,
                                                const std::optional<QString>& source = {});

// The recipient chooser; its boxes belong to `parent`, else to the context's owner.
// `label` replaces the chooser's own line (to say what the key is for).
std::optional<QString> choose_key_dialog(platform::Context& ctx, QWidget* parent = nullptr,
                                         const QString& label = QString());
// The chooser's box when there is no key to choose.
platform::BoxText no_public_key_box();

// A PEM public key usable for RSA-OAEP; throws Error otherwise, UnfitKeyError for a key
// too weak to encrypt to.
platform::PKey load_rsa_key(const QString& path);
// The key to encrypt for: load_rsa_key, and for the own public.pem the check that it is still
// the other half of the own private key (check_own_public_key).
platform::PKey load_recipient_key(platform::Context& ctx, const QString& path);

}  // namespace kessvane::keys
