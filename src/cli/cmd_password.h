#pragma once

#include "cli/cli_command.h"

namespace kessvane::cli {

// encrypt / decrypt: password-mode containers.
CliCommand encrypt_command();
CliCommand decrypt_command();

}  // namespace kessvane::cli
