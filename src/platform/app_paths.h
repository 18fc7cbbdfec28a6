#pragma once

#include <QString>

namespace kessvane::platform {

// The application data directory: folder "Kessvane" inside $APPDATA, or inside the home
// directory when APPDATA is unset or empty. Worked out anew at every call.
QString app_data_dir();

// The same directory, created (with its parents) when missing; throws Error when it cannot be.
QString ensure_app_data_dir();

// The login name of the current operating-system user.
QString user_name();

}  // namespace kessvane::platform
