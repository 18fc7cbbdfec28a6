#pragma once

#include <QString>
#include <optional>

#include "platform/context.h"

class QWidget;

namespace kessvane::keys {

// Looks for a key that accepts the signature: `public_key_path`, the own key, the trusted
// keys, and last (when allowed) a key file the user picks. True when one did; every outcome
// is reported in a box. Questions and the key dialog belong to `parent_window`.
bool verify_file_signature(platform::Context& ctx, const QString& file_path,
                           const std::optional<QString>& public_key_path = std::nullopt,
                           QWidget* parent_window = nullptr, bool allow_select_fallback = true);

}  // namespace kessvane::keys
