#pragma once

#include <QString>

namespace kessvane::platform {

// Hands the folder to the desktop's file manager (Explorer, Finder, or whatever xdg-open
// picks) and waits until the opener is done; false when the opener cannot start.
bool open_folder_in_file_manager(const QString& folder);

}  // namespace kessvane::platform
