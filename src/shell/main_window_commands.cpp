#include "shell/main_window_commands.h"

#include "keys/rsa_decryptor.h"
#include "keys/rsa_encryptor.h"
#include "keys/rsa_signer.h"
#include "shell/settings_window.h"

namespace kessvane::shell {

MainWindowCommands default_main_window_commands() {
    MainWindowCommands commands;
    commands.rsa_encrypt = keys::encrypt_file_with_dialog;
    commands.rsa_decrypt = keys::decrypt_file_with_dialog;
    commands.sign_file = keys::sign_current_file;
    commands.verify_signature = keys::verify_current_file_signature;
    commands.open_settings = [](platform::Context& ctx) { open_settings(ctx); };
    return commands;
}

}  // namespace kessvane::shell
