#pragma once

#include <QString>
#include <exception>
#include <optional>

#include "keys/signature_core.h"
#include "platform/context.h"
#include "platform/prompts.h"

class QWidget;

namespace kessvane::keys {

// Looks for a key that accepts the signature: `public_key_path`, the own key, the trusted
// keys, and last (when allowed) a key file the user picks. True when one did; every outcome
// is reported in a box. Questions and the key dialog belong to `parent_window`.
// The search itself is verify_signature (signature_core.h).
bool verify_file_signature(platform::Context& ctx, const QString& file_path,
                           const std::optional<QString>& public_key_path = std::nullopt,
                           QWidget* parent_window = nullptr, bool allow_select_fallback = true);

// The box of a verification's result: who signed, or why it failed. Before "signed by you"
// the own public key is checked to be the own private key's half (ForeignPublicKeyError).
// True when the signature was verified.
bool report_signature(platform::Context& ctx, const SignatureResult& result);
// The box of a verification that could not be carried out (a file not read, a key refused).
void report_verify_failure(platform::Context& ctx, const std::exception& e);

// The texts of those boxes. A result signed with the own key is checked before its box is
// believed (report_signature does that).
platform::BoxText signature_box(const SignatureResult& result);

// When no known key accepts a signature: asks whether the user will pick a key file, checks
// the signature with it, and offers to trust it (the import then tells its own boxes).
struct PickedKey {
    enum class Result { NotVerified, Verified, Failed } result = Result::NotVerified;
    // Verified: the success box; Failed: why the key could not be used. NotVerified (declined,
    // nothing picked, the key does not accept): none.
    std::optional<platform::BoxText> box;
    bool told = false;  // Verified and trusted: the import's own boxes told the user
};
PickedKey pick_key_and_verify(platform::Context& ctx, const SignatureResult& s,
                              QWidget* parent = nullptr);
platform::BoxText verify_failure_box(const std::exception& e);

}  // namespace kessvane::keys
