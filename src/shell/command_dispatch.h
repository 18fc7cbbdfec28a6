#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "container/container_core.h"
#include "container/container_format.h"
#include "app/batch_run.h"
#include "platform/context.h"
#include "platform/file_kind.h"
#include "platform/prompts.h"
#include "shell/drop_plan.h"
#include "shell/main_window_commands.h"

namespace kessvane::keys {
class ChainKeyring;
}

namespace kessvane::shell {

// What the main window's commands are started with: the fields as they are at that moment.
struct CommandFields {
    QString password;
    QString memo;
    platform::ContainerForm form = platform::ContainerForm::Xz;
    // Passwords that still open containers sealed before a source's password changed (a
    // security key removed): decryption tries them after `password`.
    std::vector<QString> earlier = {};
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
    // The part of a dropped file's work that needs nobody, done ahead on another thread by a
    // run over several files: a password-mode encryption or decryption. What it gave, what it
    // threw, or why its file was passed over; nothing at all for the other files.
    struct AheadWork {
        std::optional<container::EncryptedContainer> sealed;
        std::optional<container::DecryptResult> opened;
        std::exception_ptr error;
        std::optional<QString> passed_over;
        bool stale = false;  // the file changed before its turn: nothing was published
    };
    // Waits, on the runner's worker, for the work done ahead of the file the run has come to.
    using TakeAhead = std::function<AheadWork(const platform::Work& work)>;
    // Whether `file` has such a part.
    bool works_ahead(const DroppedFile& file) const;
    // Takes on this thread what the work ahead needs (the fields as they are now, the chain
    // keys); from then on work_ahead may run on any thread, until end_ahead.
    void begin_ahead(platform::Context& ctx);
    void end_ahead();
    // The file's part that needs nobody: checked first against the walk when `recheck`, its
    // output taking its name only after `wait_turn`. Throws nothing.
    AheadWork work_ahead(const DroppedFile& file, const platform::Work& work,
                         const std::function<void()>& wait_turn, bool recheck) const;

    // The file of a run over several: its outcome in one line of the summary; a question it
    // needs is still asked through `ctx`. With `take`, its encryption or decryption was done
    // ahead and is taken from there. CancelledError propagates.
    app::FileOutcome run_in_batch(platform::Context& ctx, const DroppedFile& file,
                                       const TakeAhead& take = {});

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
    // With `ahead`, the encryption or decryption itself was done ahead. `walked`: the file a
    // dropped folder held, read only if it is still that file (else passed over).
    app::FileOutcome password_encrypt_one(platform::Context& ctx, const QString& path,
                                               AheadWork* ahead = nullptr,
                                               const platform::WalkedFile* walked = nullptr);
    app::FileOutcome password_decrypt_one(platform::Context& ctx, const QString& path,
                                               AheadWork* ahead = nullptr,
                                               const platform::WalkedFile* walked = nullptr);
    app::FileOutcome rsa_encrypt_one(platform::Context& ctx, const QString& path);
    app::FileOutcome rsa_decrypt_one(platform::Context& ctx, const QString& path);
    app::FileOutcome verify_one(platform::Context& ctx, const QString& path);

    // Who signs and checks the chain blocks of the window's operations, made ready for each
    // (a run working ahead keeps the ones it began with).
    container::ChainKeys chain_keys(platform::Context& ctx);

    MainWindowCommands commands_;
    std::function<CommandFields()> fields_;
    std::unique_ptr<keys::ChainKeyring> keyring_;
    int batch_count_ = 0;
    // What the work ahead of a run uses, from begin_ahead to end_ahead.
    struct Ahead {
        CommandFields fields;
        std::optional<container::PasswordBytes> password;
        std::optional<container::PasswordsBytes> earlier;
        container::ChainKeys keys;
    };
    std::optional<Ahead> ahead_;
    // The recipient of the run's RSA-mode encryptions, once asked (inner nothing: cancelled).
    std::optional<std::optional<QString>> batch_recipient_;
};

}  // namespace kessvane::shell
