#include "shell/command_dispatch.h"

#include <QDir>
#include <algorithm>

#include "container/container.h"
#include "container/blockchain.h"
#include "container/container_format.h"
#include "container/verify_blockchain.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/held_prompts.h"
#include "platform/prompts.h"
#include "platform/secure_bytes.h"
#include "platform/work.h"
#include "storage/settings_db.h"
#include "ui/handler_guard.h"
#include "ui/theme.h"

namespace kessvane::shell {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString ERROR_TITLE = u"エラー"_s;

// The box of a .vqel that is no xz stream: most likely a file sealed in RSA mode.
QString not_password_mode_text() {
    return u"PBKDF2復号に失敗しました。\n RSA暗号化ファイルの可能性があります"_s;
}

// A summary line's account of a file that was done, with what the user was warned of.
QString done_with_notes(const QString& done, const QString& notes) {
    return notes.isEmpty() ? done : done + u"（%1）"_s.arg(notes);
}

QString lines_of(const std::vector<platform::HeldBox>& boxes, platform::HeldBox::Kind kind) {
    QStringList lines;
    for (const platform::HeldBox& b : boxes) {
        if (b.kind == kind) lines << platform::box_line(b.title, b.text);
    }
    return lines.join(u" / "_s);
}

// The outcome of a step that reports only in boxes: done when it ended in a completion box and
// showed no error; a warning alone is a command that did not do its work (a cancelled question).
platform::FileOutcome outcome_of(const std::vector<platform::HeldBox>& boxes) {
    const QString errors = lines_of(boxes, platform::HeldBox::Kind::Error);
    const QString warnings = lines_of(boxes, platform::HeldBox::Kind::Warning);
    const QString done = lines_of(boxes, platform::HeldBox::Kind::Info);
    if (!errors.isEmpty()) return platform::FileOutcome::failed(errors);
    if (done.isEmpty() && !warnings.isEmpty()) return platform::FileOutcome::failed(warnings);
    return platform::FileOutcome::done(done_with_notes(done.isEmpty() ? u"完了"_s : done, warnings));
}

}  // namespace

CommandDispatch::CommandDispatch(MainWindowCommands commands,
                                 std::function<CommandFields()> fields)
    : commands_(std::move(commands)), fields_(std::move(fields)) {}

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

bool CommandDispatch::rsa_encrypts() const {
    return storage::get_rsa_mode_enabled() && commands_.rsa_encrypt;
}

bool CommandDispatch::rsa_decrypts() const {
    return storage::get_rsa_mode_enabled() && commands_.rsa_decrypt;
}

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
            return !storage::get_rsa_mode_enabled();
        case Command::VerifyChain:
        case Command::Sign:
        case Command::VerifySignature:
            break;
    }
    return false;
}

bool CommandDispatch::uses_password(DropAction action) const {
    return action == DropAction::Decrypt || (action == DropAction::Encrypt && !rsa_encrypts());
}

bool CommandDispatch::password_typed(platform::Context& ctx, bool needed) const {
    if (!needed || !fields_().password.isEmpty()) return true;
    ctx.prompts.warning(ctx.owner, ui::APP_NAME.toString(), u"パスワードを入力してください。"_s);
    return false;
}

bool CommandDispatch::password_ready(platform::Context& ctx, Command command) const {
    return password_typed(ctx, uses_password(command));
}

bool CommandDispatch::password_ready(platform::Context& ctx, const DropPlan& plan) const {
    // The same check as the buttons': a password-mode container needs the typed password.
    return password_typed(ctx, std::any_of(plan.files.begin(), plan.files.end(),
                                           [&](const DroppedFile& f) {
                                               return uses_password(f.action);
                                           }));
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
        case Command::VerifyChain:
            container::verify_blockchain(ctx);
            return;
        case Command::Sign:
            if (commands_.sign_file) commands_.sign_file(ctx);
            return;
        case Command::VerifySignature:
            if (commands_.verify_signature) commands_.verify_signature(ctx, {});
            return;
        case Command::EncryptWithPassword: {
            const CommandFields f = fields_();
            container::encrypt(ctx, f.password, f.memo, f.form);
            return;
        }
        case Command::DecryptWithPassword: {
            const CommandFields f = fields_();
            container::decrypt(ctx, std::nullopt, f.password, f.memo);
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
        throw;
    }
}

}  // namespace

void CommandDispatch::encrypt_with_password(platform::Context& ctx,
                                            const std::optional<QString>& file) {
    const CommandFields f = fields_();
    try {
        container::encrypt(ctx, f.password, f.memo, f.form, file);
    } catch (const std::exception& e) {
        ctx.prompts.error(ctx.owner, u"暗号化エラー"_s, platform::error_text(e));
    }
}

void CommandDispatch::encrypt_with_rsa(platform::Context& ctx,
                                       const std::optional<QString>& file) {
    // A failure here leaves the dispatcher for the busy wrapper, before the "RSA" line.
    const std::optional<QString> out_path = commands_.rsa_encrypt(ctx, file);
    // The bare "RSA" line tells a caller watching standard output which mode ran.
    platform::plain_line(u"RSA"_s);
    if (out_path) {
        ctx.prompts.info(
            ctx.owner, u"暗号化完了"_s,
            u"RSA暗号化に成功しました。\n出力: "_s + QDir::toNativeSeparators(*out_path));
    } else {
        ctx.prompts.warning(ctx.owner, u"暗号化中止"_s, u"処理はキャンセルされました。"_s);
    }
}

void CommandDispatch::decrypt_with_rsa(platform::Context& ctx,
                                       const std::optional<QString>& file) {
    run_decryption([&] {
        // The bare "RSA" line tells a caller watching standard output which mode ran.
        platform::plain_line(u"RSA"_s);
        const std::optional<QString> plaintext_path = commands_.rsa_decrypt(ctx, file);
        if (plaintext_path) {
            ctx.prompts.info(
                ctx.owner, u"復号完了"_s,
                u"RSA復号に成功しました。\n出力: "_s + QDir::toNativeSeparators(*plaintext_path));
        } else {
            ctx.prompts.warning(ctx.owner, u"復号中止"_s, u"処理はキャンセルされました。"_s);
        }
    });
}

void CommandDispatch::decrypt_with_password(platform::Context& ctx,
                                            const std::optional<QString>& file) {
    const CommandFields f = fields_();
    run_decryption([&] {
        try {
            container::decrypt(ctx, file, f.password, f.memo);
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
        case DropAction::Decrypt:
            decrypt_with_password(ctx, file.path);
            return;
        case DropAction::RsaDecrypt:
            if (!commands_.rsa_decrypt) break;
            decrypt_with_rsa(ctx, file.path);
            return;
        case DropAction::VerifySignature:
            if (!commands_.verify_signature) break;
            commands_.verify_signature(ctx, file.path);
            return;
    }
    throw platform::Error(u"この種類のファイルを処理するコマンドがありません。"_s);
}

platform::FileOutcome CommandDispatch::run_in_batch(platform::Context& ctx,
                                                    const DroppedFile& file) {
    if (file.action == DropAction::Decrypt) {
        const CommandFields f = fields_();
        try {
            if (!container::memo_fits(f.memo)) {
                return platform::FileOutcome::failed(
                    platform::box_line(ERROR_TITLE, container::memo_too_long_text()));
            }
            container::DecryptResult result;
            {
                const container::PasswordBytes pw(f.password);
                platform::run_work(ctx.runner, [&](const platform::Work& work) {
                    result = container::decrypt_container(file.path, pw.bytes, f.memo, work);
                });
            }
            if (result.outcome != container::DecryptOutcome::Decrypted) {
                return platform::FileOutcome::failed(platform::box_line(
                    ERROR_TITLE, container::decrypt_failure_text(file.path, result)));
            }
            const QString note = container::chain_update_text(result);
            // The plaintext is complete, the container as it was: told as a failure, as a
            // failed write of the container always was.
            if (result.chain == container::ChainUpdate::WriteBackFailed) {
                ui::report_handler_failure("decrypt_dispatch", platform::Error(note));
                return platform::FileOutcome::failed(
                    platform::box_line(ui::APP_NAME.toString(), note));
            }
            return platform::FileOutcome::done(done_with_notes(
                platform::box_line(u"完了"_s, container::decrypted_text(result.output)),
                note.isEmpty() ? QString() : platform::box_line(u"警告"_s, note)));
        } catch (const platform::XzFormatError&) {
            return platform::FileOutcome::failed(
                platform::box_line(ERROR_TITLE, not_password_mode_text()));
        } catch (const std::exception& e) {
            ui::report_handler_failure("decrypt_dispatch", e);
            return platform::FileOutcome::failed(
                platform::box_line(ui::APP_NAME.toString(), platform::error_text(e)));
        }
    }
    // The other steps still report in boxes of their own: they are collected here and read
    // as this file's outcome, while their questions go on to the user.
    platform::HeldPrompts held(ctx.prompts);
    platform::Context held_ctx{held, ctx.store, ctx.owner, ctx.runner};
    try {
        run_dropped(held_ctx, file);
    } catch (const platform::CancelledError&) {
        throw;
    } catch (const std::exception& e) {
        std::vector<platform::HeldBox> boxes = held.take();
        boxes.push_back(
            {platform::HeldBox::Kind::Error, ui::APP_NAME.toString(), platform::error_text(e)});
        return outcome_of(boxes);
    }
    return outcome_of(held.take());
}

}  // namespace kessvane::shell
