#pragma once
// Steps of the source file's disposal, kept out of its public header.

#include <QString>

#include "platform/checked_removal.h"
#include "platform/context.h"
#include "platform/file_identity.h"

namespace kessvane::storage {

// Removes the file at an absolute path, overwriting it first when secure deletion is on,
// when it is still the file `encrypted`. A missing file is no failure; a refused removal
// throws Error.
platform::Removal _do_delete(const QString& path, const platform::FileIdentity& encrypted,
                             platform::Runner* runner = nullptr);

}  // namespace kessvane::storage
