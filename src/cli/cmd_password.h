#pragma once

#include "cli/cli_command.h"

namespace kessvane {

// encrypt / decrypt: password-mode containers.
CliCommand encrypt_command();
CliCommand decrypt_command();

}  // namespace kessvane
