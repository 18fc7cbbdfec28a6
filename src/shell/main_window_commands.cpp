/*
 * Builds the box texts of the main window's commands, the RSA and signature steps for a single
 * dropped file, and the command set that ties them to the window. In a run, choose_batch_recipient
 * comes first and gives the key file that encrypt_for_recipient_file then takes for each source.
 * The file steps load keys in the calling function, hand the long part to run_work and return
 * their result by value. Nothing is kept here between calls: context, paths and keys arrive as
 * arguments or are loaded anew.
 */
#include "shell/main_window_commands.h"

#include <QDir>

#include "container/chain_history_window.h"
#include "keys/key_decryptor.h"
#include "keys/recipients.h"
#include "keys/rsa_decryptor.h"
#include "keys/rsa_encryptor.h"
#include "keys/rsa_signer.h"
#include "keys/signature_verification.h"
#include "platform/input_file.h"
#include "platform/work.h"
#include "shell/settings_window.h"
#include "ui/theme.h"

namespace kessvane::shell {

using namespace Qt::Literals::StringLiterals;

// The test is isEmpty, so a single space counts as typed. With `needed` false even an empty
// password passes, and no box is shown.
bool password_typed(platform::Context& ctx, const QString& password, bool needed) {
    if (!needed || !password.isEmpty()) return true;
    ctx.prompts.warning(ctx.owner, ui::APP_NAME.toString(), u"パスワードを入力してください。"_s);
    return false;
}

platform::BoxText encrypt_failure_box(const QString& reason) {
    return {u"暗号化エラー"_s, reason};
}

QString not_password_mode_text() {
    return u"PBKDF2復号に失敗しました。\n RSA暗号化ファイルの可能性があります"_s;
}

platform::BoxText rsa_encrypted_box(const QString& output) {
    // The path is shown the way the platform writes it: on Windows C:/docs/a becomes C:\docs\a,
    // elsewhere it stays as it is.
    return {u"暗号化完了"_s,
            u"RSA暗号化に成功しました。\n出力: "_s + QDir::toNativeSeparators(output)};
}

platform::BoxText rsa_encrypt_cancelled_box() {
    return {u"暗号化中止"_s, u"処理はキャンセルされました。"_s};
}

platform::BoxText rsa_decrypted_box(const QString& output) {
    return {u"復号完了"_s, u"RSA復号に成功しました。\n出力: "_s + QDir::toNativeSeparators(output)};
}

platform::BoxText rsa_decrypt_cancelled_box() {
    return {u"復号中止"_s, u"処理はキャンセルされました。"_s};
}

QString no_command_text() {
    return u"この種類のファイルを処理するコマンドがありません。"_s;
}

std::optional<QString> choose_batch_recipient(platform::Context& ctx, int count) {
    // The chooser would show its box of no key at once, in the middle of the run.
    if (keys::list_available_public_keys().empty()) throw FailureBox(keys::no_public_key_box());
    return keys::choose_key_dialog(
        ctx, nullptr, u"ドロップした %1 件の暗号化に使用する公開鍵を選択してください"_s.arg(count));
}

std::optional<keys::RqelEncryptResult> encrypt_for_recipient_file(platform::Context& ctx,
                                                                  const QString& source,
                                                                  const QString& recipient_key) {
    if (!platform::is_regular_file(source))
        throw platform::FileError(platform::not_regular_file_text(source));
    // `request` holds only the bare pointer from key.get(), so `key` has to outlive the run_work
    // call that uses it.
    platform::PKey key = keys::load_recipient_key(ctx, recipient_key);
    const keys::RqelEncryptRequest request{source, keys::rqel_path_for(source), key.get()};
    keys::RqelEncryptResult result;
    platform::run_work(ctx.runner, [&](const platform::Work& work) {
        result = keys::encrypt_for_recipient(request, work);
    });
    // This step has no empty result: it returns a value or throws.
    return result;
}

std::optional<keys::RqelDecryptResult> decrypt_with_own_key(platform::Context& ctx,
                                                            const QString& container) {
    if (!platform::is_regular_file(container))
        throw platform::FileError(platform::not_regular_file_text(container));
    const QString output = keys::rsa_output_path(container);
    // Asked before the private key is loaded, so keeping the existing file ends the step without
    // touching the key.
    if (!keys::may_write_output(ctx, output)) return std::nullopt;
    // Loading the key belongs inside the try: its failure then reaches the caller as a FailureBox,
    // like a failed decryption. The checks above stay outside and keep their own exception types.
    try {
        platform::PKey private_key = keys::load_private_key(ctx);
        keys::RqelDecryptResult result;
        platform::run_work(ctx.runner, [&](const platform::Work& work) {
            result = keys::decrypt_for_owner(container, output, private_key.get(), work);
        });
        return result;
    } catch (const std::exception& e) {
        throw FailureBox(keys::rqel_failure_box(platform::error_text(e)));
    }
}

// An outcome other than Verified is a normal result and is returned as it is; a FailureBox comes
// only from an exception.
keys::SignatureResult find_known_signer(platform::Context& ctx, const QString& file) {
    try {
        keys::SignatureResult result;
        platform::run_work(ctx.runner, [&](const platform::Work& work) {
            result = keys::verify_signature(file, std::nullopt, work);
        });
        // "Signed by you" only for the public half of the own private key.
        if (result.outcome == keys::SignatureOutcome::Verified &&
            result.signer == keys::SignerKind::Own)
            keys::check_own_public_key(ctx);
        return result;
    } catch (const std::exception& e) {
        throw FailureBox(keys::verify_failure_box(e));
    }
}

// The per-file members are not set here: their initializers in MainWindowCommands already point to
// the functions above.
MainWindowCommands default_main_window_commands() {
    MainWindowCommands commands;
    commands.rsa_encrypt = keys::encrypt_file_with_dialog;
    commands.rsa_decrypt = keys::decrypt_file_with_dialog;
    commands.sign_file = keys::sign_current_file;
    commands.verify_signature = keys::verify_current_file_signature;
    commands.open_settings = [](platform::Context& ctx) { open_settings(ctx); };
    commands.show_history = [](platform::Context& ctx, const container::ChainHistory& history) {
        container::show_chain_history(history, ctx.owner);
    };
    return commands;
}

}  // namespace kessvane::shell
