#pragma once

#include <QString>
#include <optional>

#include "platform/file_identity.h"

namespace kessvane::platform {

class Work;

// Removing a file that was read earlier (a source whose container is now on disk) without
// ever touching another one. The file is reached from its folder, folder by folder, without
// following a symbolic link; it must still be the file that was read, unchanged; it is
// overwritten through that same open file; and its name is removed only while it still names
// that file. Whatever was swapped in meanwhile (a link, another file, a folder), or written
// to the file, is left alone.

enum class RemovalCheck {
    Unchanged,  // the path leads to the file that was read, as it was read
    Gone,       // nothing is there any more
    Changed,    // something else is there, or the file has been changed
};

// What a removal of `path` (absolute, links resolved when the file was chosen) would find.
// Throws FileError when the way to it cannot be opened for another reason.
RemovalCheck check_for_removal(const QString& path, const FileIdentity& read);

enum class Removal {
    Removed,   // overwritten first when that was asked for, then removed
    NameOnly,  // an overwrite was asked for, but other hard links share the file: overwriting
               // would destroy what they hold, so only this name was removed
    Gone,      // nothing was there any more: nothing to do
    Changed,   // see RemovalCheck::Changed: nothing was written or removed
};

// Removes the file at `path` when it is still the file that was `read`, overwriting it
// `overwrite_passes` times first when given (a failed overwrite is ignored; the removal is
// still tried). Throws FileError when the removal is refused, CancelledError when `work` is
// stopped during the overwrite (the file then stays, partly overwritten).
Removal remove_checked(const QString& path, const FileIdentity& read,
                       std::optional<long long> overwrite_passes, const Work& work);

}  // namespace kessvane::platform
