#pragma once

#include "cli/cli_command.h"

namespace kessvane::cli {

// key: the security keys that hold the file password (enrol, list, add, remove, recover).
CliCommand key_command();

}  // namespace kessvane::cli
