#include "keys/rsa_decryptor.h"
#include "shell/main_window_commands.h"

#include "keys/rsa_encryptor.h"
#include "keys/rsa_signer.h"
#include "shell/settings_window.h"

namespace kessvane {

MainWindowCommands default_main_window_commands() {
    MainWindowCommands commands;
    commands.rsa_encrypt = encrypt_file_with_dialog;
    commands.rsa_decrypt = decrypt_file_with_dialog;
    commands.sign_file = sign_current_file;
    commands.verify_signature = verify_current_file_signature;
    commands.open_settings = [](Context& ctx) { open_settings(ctx); };
    return commands;
}

}  // namespace kessvane
