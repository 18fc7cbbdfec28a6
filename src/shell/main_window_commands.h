#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "container/chain_history.h"
#include "keys/rsa_core.h"
#include "keys/signature_core.h"
#include "platform/context.h"
#include "platform/errors.h"
#include "platform/file_kind.h"
#include "platform/prompts.h"

namespace kessvane::shell {

// A failure that the user is told of in a box of its own: a run over several files tells it in
// that box's words.
class FailureBox : public platform::Error {
public:
    explicit FailureBox(platform::BoxText b) : platform::Error(b.text), box(std::move(b)) {}
    platform::BoxText box;
};

// What the main window's commands are started with: the fields as they are at that moment.
struct CommandFields {
    QString password;
    QString memo;
    platform::ContainerForm form = platform::ContainerForm::Xz;
    // Passwords that still open containers sealed before a source's password changed (a
    // security key removed): decryption tries them after `password`.
    std::vector<QString> earlier = {};
};

// The one place the missing password is told: true when `password` is typed or none is
// `needed`; otherwise the user is told so in a box.
bool password_typed(platform::Context& ctx, const QString& password, bool needed);

// The boxes of the window's encryptions and decryptions that the button and a run over dropped
// files both word.
platform::BoxText encrypt_failure_box(const QString& reason);
// A .vqel that is no xz stream: most likely a file sealed in RSA mode.
QString not_password_mode_text();
// An RSA-mode command that wrote `output`, or that the user cancelled.
platform::BoxText rsa_encrypted_box(const QString& output);
platform::BoxText rsa_encrypt_cancelled_box();
platform::BoxText rsa_decrypted_box(const QString& output);
platform::BoxText rsa_decrypt_cancelled_box();
// A dropped file whose kind has no operation in this window.
QString no_command_text();

// The typed steps MainWindowCommands starts with.
std::optional<QString> choose_batch_recipient(platform::Context& ctx, int count);
std::optional<keys::RqelEncryptResult> encrypt_for_recipient_file(platform::Context& ctx,
                                                                  const QString& source,
                                                                  const QString& recipient_key);
std::optional<keys::RqelDecryptResult> decrypt_with_own_key(platform::Context& ctx,
                                                            const QString& container);
keys::SignatureResult find_known_signer(platform::Context& ctx, const QString& file);

// The operations behind the main window's buttons that live in other modules. An empty
// member leaves its button unconnected; while `rsa_encrypt` or `rsa_decrypt` is empty the
// matching dispatcher stays in password mode. Those given a file work on it (a dropped file)
// instead of asking for one in their file dialog.
struct MainWindowCommands {
    using ChosenFile = std::optional<QString>;
    // RSA-mode container: the output path, or nothing when cancelled or already reported.
    std::function<std::optional<QString>(platform::Context&, const ChosenFile&)> rsa_encrypt;
    std::function<std::optional<QString>(platform::Context&, const ChosenFile&)> rsa_decrypt;
    // Detached signatures of a file the user picks; they report in their own boxes.
    std::function<void(platform::Context&)> sign_file;
    std::function<void(platform::Context&, const ChosenFile&)> verify_signature;
    // Opens the settings window and returns at once.
    std::function<void(platform::Context&)> open_settings;
    // Shows a container's history after the chain check (none: the check's boxes alone).
    std::function<void(platform::Context&, const container::ChainHistory&)> show_history;

    // The same operations for one file of a run over several dropped files, told by value:
    // they ask what they must and show no box. A failure that has a box of its own throws
    // FailureBox; CancelledError propagates.
    // The recipient for all `count` files of a run, asked once: the key file, or nothing when
    // the chooser was cancelled (FailureBox when there is no key to choose).
    std::function<std::optional<QString>(platform::Context&, int count)> choose_recipient =
        choose_batch_recipient;
    // Sealed for the recipient chosen for the run.
    std::function<std::optional<keys::RqelEncryptResult>(platform::Context&, const QString&,
                                                         const QString& recipient_key)>
        rsa_encrypt_file = encrypt_for_recipient_file;
    // Opened with the own private key; nothing when the user kept the file at the output.
    std::function<std::optional<keys::RqelDecryptResult>(platform::Context&, const QString&)>
        rsa_decrypt_file = decrypt_with_own_key;
    // The signer among the own and the trusted keys.
    std::function<keys::SignatureResult(platform::Context&, const QString&)> find_signer =
        find_known_signer;
};

// The commands the Kessvane executable uses.
MainWindowCommands default_main_window_commands();

}  // namespace kessvane::shell
