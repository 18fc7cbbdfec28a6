#pragma once

#include <QStringList>

#include "platform/context.h"

namespace kessvane::shell {

// The whole start-up sequence of the Kessvane executable; returns the exit status.
// Builds the Qt application object, the Fusion style and the real context (Qt dialogs and
// the operating system's credential store), then runs run_startup.
int run_application(int argc, char** argv);

// The start-up steps once the application object exists, for a given context and the
// command-line arguments after the program's own path. Returns the exit status:
// 0 when the main window was closed, 1 when a failure stopped start-up (its description is
// on the error stream), -1 when the login window was closed or locked out.
int run_startup(platform::Context& ctx, const QStringList& arguments);

inline constexpr int EXIT_LOGIN_REFUSED = -1;
inline constexpr int EXIT_STARTUP_FAILED = 1;

}  // namespace kessvane::shell
