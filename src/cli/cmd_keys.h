#pragma once

#include "cli/cli_command.h"

namespace kessvane::cli {

// keys: the own public key and the trusted public keys.
CliCommand keys_command();

}  // namespace kessvane::cli
