#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "container/chain_sealer.h"
#include "platform/context.h"
#include "shell/drop_plan.h"
#include "shell/main_window_commands.h"

namespace kessvane::keys {
class ChainKeyring;
}

namespace kessvane::shell {

// The main window's commands.
enum class Command {
    Encrypt,              // the button: a container in the window's mode
    Decrypt,              // the button: a container opened in the window's mode
    VerifyChain,          // the audit chain of a container
    Sign,                 // a detached signature
    VerifySignature,      // a signature checked
    EncryptWithPassword,  // Enter: a password-mode container whatever the mode
    DecryptWithPassword,  // Ctrl+D: password-mode decryption
};

// From a command (or the one file of a drop) to the operation that carries it out in the
// window's mode, and the one check of the typed password before any of them starts. A run over
// several dropped files is drop_run.h's.
class CommandDispatch {
public:
    // `keyring`, the chain keys of the window's session, outlives the dispatcher.
    CommandDispatch(MainWindowCommands commands, std::function<CommandFields()> fields,
                    keys::ChainKeyring& keyring);
    ~CommandDispatch();
    CommandDispatch(const CommandDispatch&) = delete;
    CommandDispatch& operator=(const CommandDispatch&) = delete;

    // False for a command whose operation this window was not given.
    bool available(Command command) const;
    // True when `command` may start; a command that works with the typed password needs one,
    // and without it the user is told so in a box.
    bool password_ready(platform::Context& ctx, Command command) const;

    void run(platform::Context& ctx, Command command);
    // The settings window's opener (empty when not given); it needs no password and no busy
    // wrapper.
    const std::function<void(platform::Context&)>& settings() const {
        return commands_.open_settings;
    }
    // One dropped file, as its button with the file already chosen: the boxes are its own. A
    // file of a dropped folder must still be the file the drop found.
    void run_dropped(platform::Context& ctx, const DroppedFile& file);

private:
    bool rsa_encrypts() const;
    bool rsa_decrypts() const;
    bool uses_password(Command command) const;
    void encrypt_with_password(platform::Context& ctx, const std::optional<QString>& file);
    void encrypt_with_rsa(platform::Context& ctx, const std::optional<QString>& file);
    void decrypt_with_rsa(platform::Context& ctx, const std::optional<QString>& file);
    void decrypt_with_password(platform::Context& ctx, const std::optional<QString>& file);

    // Who signs and checks the chain blocks of the window's operations, made ready for each.
    container::ChainKeys chain_keys(platform::Context& ctx);

    MainWindowCommands commands_;
    std::function<CommandFields()> fields_;
    keys::ChainKeyring& keyring_;
};

}  // namespace kessvane::shell
