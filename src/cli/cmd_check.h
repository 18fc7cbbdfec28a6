#pragma once

#include "cli/cli_command.h"

namespace kessvane::cli {

// check: the keyless health check of containers and signatures.
CliCommand check_command();

}  // namespace kessvane::cli
