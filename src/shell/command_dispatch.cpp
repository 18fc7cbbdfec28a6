/*
 * Routes a main-window command, or one dropped file, to the container, signature or audit-chain
 * operation that carries it out. The Encrypt and Decrypt buttons take the RSA path only when the
 * setting is on and the window supplied that callback; otherwise they work with the typed
 * password. run does not check that a password was typed, so password_ready has to be asked first.
 * Some failures end in a box here and others leave as exceptions, so a caller must be ready for
 * both.
 */
#include "shell/command_dispatch.h"

#include <QDir>
#include <algorithm>
#include <array>

#include "container/blockchain.h"
#include "container/container.h"
#include "container/container_format.h"
#include "container/verify_blockchain.h"
#include "keys/chain_keys.h"
#include "keys/rsa_decryptor.h"
#include "keys/rsa_encryptor.h"
#include "keys/signature_verification.h"
#include "platform/app_paths.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/file_identity.h"
#include "platform/input_file.h"
#include "platform/prompts.h"
#include "platform/secure_bytes.h"
#include "platform/work.h"
#include "storage/file_disposal.h"
#include "storage/settings_db.h"
#include "ui/handler_guard.h"
#include "ui/theme.h"

namespace kessvane::shell {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString ERROR_TITLE = u"エラー"_s;

}  // namespace

CommandDispatch::CommandDispatch(MainWindowCommands commands, std::function<CommandFields()> fields,
                                 keys::ChainKeyring& keyring)
    : commands_(std::move(commands)), fields_(std::move(fields)), keyring_(keyring) {}

CommandDispatch::~CommandDispatch() = default;

// Called for each operation rather than once in the constructor: preparing the keys may ask for
// the master password, so it waits until an operation needs them.
container::ChainKeys CommandDispatch::chain_keys(platform::Context& ctx) {
    return keyring_.prepare(ctx);
}

// Signing and signature checking depend wholly on a callback. Encrypt and Decrypt fall back to the
// password path when theirs is unset, and the remaining commands call container functions
// directly.
bool CommandDispatch::available(Command command) const {
    switch (command) {
        case Command::Sign:
            return static_cast<bool>(commands_.sign_file);
        case Command::VerifySignature:
            return static_cast<bool>(commands_.verify_signature);
        default:
            return true;
    }
}

// With RSA mode on but no rsa_encrypt callback this is false, and the Encrypt button makes a
// password-mode container instead.
bool CommandDispatch::rsa_encrypts() const {
    return storage::get_rsa_mode_enabled() && commands_.rsa_encrypt;
}

bool CommandDispatch::rsa_decrypts() const {
    return storage::get_rsa_mode_enabled() && commands_.rsa_decrypt;
}

// Has to follow the branches of run: a command that starts to need the password there must answer
// true here, or password_ready lets it begin with an empty field.
bool CommandDispatch::uses_password(Command command) const {
    switch (command) {
        case Command::Encrypt:
            return !rsa_encrypts();
        case Command::Decrypt:
            return !rsa_decrypts();
        case Command::EncryptWithPassword:
            // Enter makes a password-mode container whatever the mode: it needs a password
            // even where the button (RSA mode) would not.
            return true;
        case Command::DecryptWithPassword:
            // In RSA mode the typed password is not demanded, though run still hands
            // container::decrypt whatever the field holds.
            return !storage::get_rsa_mode_enabled();
        case Command::VerifyChain:
        case Command::Sign:
        case Command::VerifySignature:
            break;
    }
    return false;
}

bool CommandDispatch::password_ready(platform::Context& ctx, Command command) const {
    return password_typed(ctx, fields_().password, uses_password(command));
}

void CommandDispatch::run(platform::Context& ctx, Command command) {
    switch (command) {
        case Command::Encrypt:
            if (rsa_encrypts()) {
                encrypt_with_rsa(ctx, std::nullopt);
            } else {
                encrypt_with_password(ctx, std::nullopt);
            }
            return;
        case Command::Decrypt:
            if (rsa_decrypts()) {
                decrypt_with_rsa(ctx, std::nullopt);
            } else {
                decrypt_with_password(ctx, std::nullopt);
            }
            return;
        // The lambda is built only when show_history is set; wrapped round an empty callback it
        // would pass for a usable viewer and fail when called. It holds ctx by reference, so it
        // must not be kept beyond this call.
        case Command::VerifyChain:
            // Checking signs nothing: no private key is loaded for it.
            container::verify_blockchain(
                ctx, keys::ChainKeyring::verifier().get(),
                commands_.show_history
                    ? container::ShowHistory([this, &ctx](const container::ChainHistory& h) {
                          commands_.show_history(ctx, h);
                      })
                    : container::ShowHistory());
            return;
        case Command::Sign:
            // An unset callback makes the command return without a word; available tells the
            // caller beforehand.
            if (commands_.sign_file) commands_.sign_file(ctx);
            return;
        case Command::VerifySignature:
            if (commands_.verify_signature) commands_.verify_signature(ctx, {});
            return;
        case Command::EncryptWithPassword: {
            const CommandFields f = fields_();
            // Unlike encrypt_with_password, this adds no failure box: an exception from the
            // encryption or from preparing the keys leaves run.
            container::encrypt(ctx, f.password, f.memo, f.form, std::nullopt, chain_keys(ctx));
            return;
        }
        case Command::DecryptWithPassword: {
            const CommandFields f = fields_();
            // An XzFormatError leaves run from here too, without the box that
            // decrypt_with_password shows for it.
            container::decrypt(ctx, std::nullopt, f.password, f.memo, chain_keys(ctx), f.earlier);
            return;
        }
    }
}

namespace {

// The xz failure gets a box of its own in the password step. Any other failure is described on
// the error stream and then handed on, so that the busy wrapper shows it: a decryption that
// wrote nothing must not end with "完了しました。" and no word to the user.
template <typename Step>
void run_decryption(Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        ui::report_handler_failure("decrypt_dispatch", e);
        // A bare throw keeps the exception's own type for the handlers further out; throwing e
        // would cut it down to std::exception.
        throw;
    }
}

}  // namespace

void CommandDispatch::encrypt_with_password(platform::Context& ctx,
                                            const std::optional<QString>& file) {
    const CommandFields f = fields_();
    try {
        // chain_keys is evaluated inside the try, so a failure to prepare the keys ends in the
        // same box as a failed encryption.
        container::encrypt(ctx, f.password, f.memo, f.form, file, chain_keys(ctx));
    } catch (const std::exception& e) {
        // The exception stops here: the caller sees a normal return and can learn of the failure
        // only through the prompts.
        const platform::BoxText box = encrypt_failure_box(platform::error_text(e));
        ctx.prompts.error(ctx.owner, box.title, box.text);
    }
}

// The callback is called untested, so callers must have checked rsa_encrypts first. An empty path
// back from it means the user cancelled, which is told as a warning and not as an error.
void CommandDispatch::encrypt_with_rsa(platform::Context& ctx, const std::optional<QString>& file) {
    // A failure here leaves the dispatcher for the busy wrapper, before the "RSA" line.
    const std::optional<QString> out_path = commands_.rsa_encrypt(ctx, file);
    // The bare "RSA" line tells a caller watching standard output which mode ran.
    platform::plain_line(u"RSA"_s);
    if (out_path) {
        const platform::BoxText box = rsa_encrypted_box(*out_path);
        ctx.prompts.info(ctx.owner, box.title, box.text);
    } else {
        const platform::BoxText box = rsa_encrypt_cancelled_box();
        ctx.prompts.warning(ctx.owner, box.title, box.text);
    }
}

void CommandDispatch::decrypt_with_rsa(platform::Context& ctx, const std::optional<QString>& file) {
    run_decryption([&] {
        // The bare "RSA" line tells a caller watching standard output which mode ran.
        platform::plain_line(u"RSA"_s);
        // The mode line is already out by now, so it appears even when this call throws;
        // encrypt_with_rsa prints it only after its callback has returned.
        const std::optional<QString> plaintext_path = commands_.rsa_decrypt(ctx, file);
        if (plaintext_path) {
            const platform::BoxText box = rsa_decrypted_box(*plaintext_path);
            ctx.prompts.info(ctx.owner, box.title, box.text);
        } else {
            const platform::BoxText box = rsa_decrypt_cancelled_box();
            ctx.prompts.warning(ctx.owner, box.title, box.text);
        }
    });
}

void CommandDispatch::decrypt_with_password(platform::Context& ctx,
                                            const std::optional<QString>& file) {
    const CommandFields f = fields_();
    // XzFormatError is caught inside the step, so run_decryption neither reports nor rethrows it
    // and the caller sees a normal return. Other exceptions pass through the inner handler and
    // reach the caller.
    run_decryption([&] {
        try {
            container::decrypt(ctx, file, f.password, f.memo, chain_keys(ctx), f.earlier);
        } catch (const platform::XzFormatError&) {
            ctx.prompts.error(ctx.owner, ERROR_TITLE, not_password_mode_text());
        }
    });
}

void CommandDispatch::run_dropped(platform::Context& ctx, const DroppedFile& file) {
    // A folder's files are worked on one after the other: each must still be what the drop found.
    if (const std::optional<QString> why = platform::changed_since_walk(file.found)) {
        throw platform::Error(*why);
    }
    switch (file.action) {
        case DropAction::Encrypt:
            if (rsa_encrypts()) {
                encrypt_with_rsa(ctx, file.path);
            } else {
                encrypt_with_password(ctx, file.path);
            }
            return;
        // Goes by the file's kind and not by the window's mode: such a container is opened with
        // the password even while RSA mode is on.
        case DropAction::Decrypt:
            decrypt_with_password(ctx, file.path);
            return;
        case DropAction::RsaDecrypt:
            // Only the callback counts here, not the RSA setting. Without it the break leads to
            // the throw below.
            if (!commands_.rsa_decrypt) break;
            decrypt_with_rsa(ctx, file.path);
            return;
        case DropAction::VerifySignature:
            if (!commands_.verify_signature) break;
            commands_.verify_signature(ctx, file.path);
            return;
    }
    // Reached when the needed callback is unset. Unlike run, which returns silently, a dropped
    // file always gets an explanation.
    throw platform::Error(no_command_text());
}

}  // namespace kessvane::shell
