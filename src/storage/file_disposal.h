#pragma once

#include <QString>

#include "platform/context.h"

namespace kessvane::storage {

// What becomes of a source file once its container is safely on disk (config.ini's mode,
// and the secure overwrite before a removal when that is on).

// Disposes of `filepath` as `mode` says ("none", "auto", "ask"); shows its own boxes.
// A failed removal propagates as Error.
void delete_file(platform::Context& ctx, const QString& filepath, const QString& mode);
// True for the modes in which delete_file may remove the file ("auto", "ask").
bool may_dispose(const QString& mode);

// Removes the file at an absolute path, overwriting it first when secure deletion is on.
// A missing file is no failure; a refused removal throws Error.
void _do_delete(const QString& path, platform::Runner* runner = nullptr);

}  // namespace kessvane::storage
