#pragma once

#include <QString>
#include <optional>

#include "platform/context.h"

namespace kessvane {

// config.ini in the application data directory: source-file disposal after encryption.

bool ensure_config();  // true when it created the file
void set_security_defaults_if_unset(std::optional<bool> secure_delete,
                                    std::optional<long long> secure_passes);
QString load_config();  // the delete mode text; "ask" when unset; throws on a bad file

// Disposes of `filepath` as `mode` says ("none", "auto", "ask"); shows its own boxes.
// A failed removal propagates as Error.
void delete_file(Context& ctx, const QString& filepath, const QString& mode);
// True for the modes in which delete_file may remove the file ("auto", "ask").
bool may_dispose(const QString& mode);

bool is_secure_delete_enabled();
long long secure_delete_passes();

// Module-private steps, declared here for their tests.

QString _conf_path();  // creates the application data directory when missing
// Removes the file at an absolute path, overwriting it first when secure deletion is on.
// A missing file is no failure; a refused removal throws Error.
void _do_delete(const QString& path, Runner* runner = nullptr);

}  // namespace kessvane
