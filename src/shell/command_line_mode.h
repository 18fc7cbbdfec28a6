#pragma once

#include <QString>

#include "platform/context.h"

namespace kessvane::shell {

// Serves a container path given as the first argument, after the login gate: ".vqel" opens
// the command-line window, ".rqel" is decrypted with the private key, anything else does
// nothing. Returns the exit status: 1 when an .rqel container could not be read or its
// output not written (the description goes to the error stream), 0 otherwise.
int run_command_line_mode(platform::Context& ctx, const QString& arg);

}  // namespace kessvane::shell
