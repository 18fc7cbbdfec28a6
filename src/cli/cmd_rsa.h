#pragma once

#include "cli/cli_command.h"

namespace kessvane::cli {

// rsa-encrypt / rsa-decrypt / sign / verify: the operations with RSA keys.
CliCommand rsa_encrypt_command();
CliCommand rsa_decrypt_command();
CliCommand sign_command();
CliCommand verify_command();

}  // namespace kessvane::cli
