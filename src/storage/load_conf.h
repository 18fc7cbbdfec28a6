#pragma once

#include <QString>
#include <optional>

#include "platform/context.h"

namespace kessvane::storage {

// config.ini in the application data directory: source-file disposal after encryption.

bool ensure_config();  // true when it created the file
void set_security_defaults_if_unset(std::optional<bool> secure_delete,
                                    std::optional<long long> secure_passes);
QString load_config();  // the delete mode text; "ask" when unset; throws on a bad file

bool is_secure_delete_enabled();
// The pass count, from 1 to platform::SECURE_OVERWRITE_MAX_PASSES (values outside are taken as
// the nearer end).
long long secure_delete_passes();

}  // namespace kessvane::storage
