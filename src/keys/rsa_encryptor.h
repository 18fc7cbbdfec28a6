#pragma once

#include "platform/context.h"

#include <QString>
#include <optional>

namespace kessvane {

// RSA-mode container (.rqel). Both return the output path, or nothing when the user
// cancelled or the failure was already reported in a box; other failures throw Error.
std::optional<QString> encrypt_file_with_dialog(Context& ctx);
std::optional<QString> decrypt_file_with_dialog(Context& ctx,
                                                const std::optional<QString>& file_path = {});

}  // namespace kessvane
