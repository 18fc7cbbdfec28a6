#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/batch_run.h"
#include "platform/context.h"
#include "platform/file_kind.h"
#include "platform/prompts.h"
#include "shell/drop_plan.h"
#include "shell/main_window_commands.h"

namespace kessvane::container {
class ChainSealer;
}
namespace kessvane::keys {
class OwnKeySealer;
}

namespace kessvane::shell {

// What the main window's commands are started with: the fields as they are at that moment.
struct CommandFields {
    QString password;
    QString memo;
    platform::ContainerForm form = platform::ContainerForm::Xz;
};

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

// From a command (or a dropped file) to the operation that carries it out in the window's
// mode, and the one check of the typed password before any of them starts.
class CommandDispatch {
public:
    CommandDispatch(MainWindowCommands commands, std::function<CommandFields()> fields);
    ~CommandDispatch();
    CommandDispatch(const CommandDispatch&) = delete;
    CommandDispatch& operator=(const CommandDispatch&) = delete;

    // False for a command whose operation this window was not given.
    bool available(Command command) const;
    // True when `command` may start; a command that works with the typed password needs one,
    // and without it the user is told so in a box.
    bool password_ready(platform::Context& ctx, Command command) const;
    // The same for the files of a drop.
    bool password_ready(platform::Context& ctx, const DropPlan& plan) const;

    void run(platform::Context& ctx, Command command);
    // The settings window's opener (empty when not given); it needs no password and no busy
    // wrapper.
    const std::function<void(platform::Context&)>& settings() const {
        return commands_.open_settings;
    }
    // One dropped file, as its button with the file already chosen: the boxes are its own. A
    // file of a dropped folder must still be the file the drop found.
    void run_dropped(platform::Context& ctx, const DroppedFile& file);
    // The question asked before a drop of several files or of a folder is worked on: what
    // will be done to how many files, with No on Enter when more than one kind of work is in it.
    struct DropQuestion {
        platform::BoxText box;
        platform::DefaultAnswer default_answer = platform::DefaultAnswer::Yes;
    };
    DropQuestion drop_question(const DropPlan& plan) const;

    // A run over `count` dropped files begins: what it asks once (the recipient of RSA mode)
    // is asked afresh.
    void begin_batch(int count);
    // The file of a run over several: its outcome in one line of the summary; a question it
    // needs is still asked through `ctx`. CancelledError propagates.
    platform::FileOutcome run_in_batch(platform::Context& ctx, const DroppedFile& file);

private:
    bool rsa_encrypts() const;
    bool rsa_decrypts() const;
    bool uses_password(Command command) const;
    bool uses_password(DropAction action) const;
    // The one place the missing password is told.
    bool password_typed(platform::Context& ctx, bool needed) const;
    void encrypt_with_password(platform::Context& ctx, const std::optional<QString>& file);
    void encrypt_with_rsa(platform::Context& ctx, const std::optional<QString>& file);
    void decrypt_with_rsa(platform::Context& ctx, const std::optional<QString>& file);
    void decrypt_with_password(platform::Context& ctx, const std::optional<QString>& file);
    // The steps of run_in_batch, one for each action.
    platform::FileOutcome password_encrypt_one(platform::Context& ctx, const QString& path);
    platform::FileOutcome password_decrypt_one(platform::Context& ctx, const QString& path);
    platform::FileOutcome rsa_encrypt_one(platform::Context& ctx, const QString& path);
    platform::FileOutcome rsa_decrypt_one(platform::Context& ctx, const QString& path);
    platform::FileOutcome verify_one(platform::Context& ctx, const QString& path);

    // Who signs and checks the chain blocks of the window's operations, made ready for each.
    const container::ChainSealer* sealer(platform::Context& ctx);

    MainWindowCommands commands_;
    std::function<CommandFields()> fields_;
    std::unique_ptr<keys::OwnKeySealer> sealer_;
    int batch_count_ = 0;
    // The recipient of the run's RSA-mode encryptions, once asked (inner nothing: cancelled).
    std::optional<std::optional<QString>> batch_recipient_;
};

}  // namespace kessvane::shell
