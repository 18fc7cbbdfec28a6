#pragma once

#include <QString>

namespace kessvane::platform {

// The user-facing text of a liblzma status code.
QString xz_error_text(int code);

}  // namespace kessvane::platform
