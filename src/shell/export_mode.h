#pragma once

#include <QString>
#include <optional>

#include "platform/context.h"

namespace kessvane::shell {

// Name of the plain private-key file written into the folder the user picks.
inline constexpr QStringView EXPORTED_KEY_NAME = u"exported_private.pem";

// The masked master-password prompt, owned by a hidden window. The entered text (possibly
// empty), or nothing when the prompt was cancelled or closed.
std::optional<QString> password_Dialog(platform::Context& ctx);

// Loads the private key first, then asks for confirmation and a folder, and writes the key
// there as unencrypted PKCS#1 PEM, owner-only and atomically. Reports every outcome in
// boxes owned by a hidden window; throws nothing that the boxes do not cover.
void decrypt_and_export_key_gui(platform::Context& ctx);

// The export mode of start-up: confirms the master password and runs the export.
// Returns the exit status: 1 when no master password is registered, 0 otherwise.
int run_export_mode(platform::Context& ctx);

}  // namespace kessvane::shell
