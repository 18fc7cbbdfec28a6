#pragma once

#include "cli/cli_command.h"

namespace kessvane::cli {

// chain: the audit chain of password-mode containers.
CliCommand chain_command();

}  // namespace kessvane::cli
