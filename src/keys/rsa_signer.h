#pragma once

#include <QString>
#include <optional>

#include "keys/signature_core.h"
#include "platform/context.h"

namespace kessvane::keys {

// Detached signatures (<file>.sig): ask for a file, sign or verify it, report in boxes. A file
// given to the verification is the one the user already chose: its file dialog is skipped.
void sign_current_file(platform::Context& ctx);
void verify_current_file_signature(platform::Context& ctx, const std::optional<QString>& file = {});

// Signs the file with the own private key (sign_with_key) and reports in a box: true when
// the signature was written.
bool sign_file(platform::Context& ctx, const QString& file_path);

// What a signing with no own key pair says: why, and how to make one.
QString no_key_pair_text();

// The box of a signature written to `sig_path`, and of a signing that failed for `reason`.
void report_signed(platform::Context& ctx, const QString& sig_path);
void report_sign_failure(platform::Context& ctx, const QString& reason);

}  // namespace kessvane::keys
