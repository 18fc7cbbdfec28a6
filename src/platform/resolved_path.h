#pragma once

#include <QString>

namespace kessvane::platform {

// The file a name leads to: absolute, with symbolic links followed, even when the file itself
// is gone (then its folder resolved and its name kept). Resolved once when a file is chosen, so
// that later work goes to that file and not to whatever the name leads to by then.
QString resolved_path(const QString& path);

}  // namespace kessvane::platform
