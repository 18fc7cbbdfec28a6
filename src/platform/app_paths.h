#pragma once

#include <QString>

namespace kessvane::platform {

// The application data directory: folder "Kessvane" inside $APPDATA, or inside the home
// directory when APPDATA is unset or empty. Worked out anew at every call.
QString app_data_dir();

// The same directory, created (with its parents) when missing; throws Error when it cannot be.
// It holds the databases, keys and history of one user: it is made for its owner alone (0700)
// and put back so when found open to others.
QString ensure_app_data_dir();

// `path` made for its owner alone (0600): created empty when missing, its bits narrowed when
// found wider; a link at the name is not followed. For the files that hold what one user keeps
// (databases). On Windows the same with the file's own access rules.
void make_owner_only_file(const QString& path);

// The login name of the current operating-system user.
QString user_name();

}  // namespace kessvane::platform
