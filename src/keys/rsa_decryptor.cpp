// Opening an RSA-mode container with the own private key.
#include "keys/rsa_decryptor.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "keys/key_decryptor.h"
#include "keys/key_store.h"
#include "keys/rsa_core.h"
#include "keys/rsa_encryptor.h"
#include "keys/rsa_key.h"
#include "platform/app_paths.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/prompts.h"
#include "platform/work.h"

namespace kessvane::keys {

// Damaged writes no line here; its reason reaches the user only through the box of
// report_rqel_decrypted.
void note_rqel_decrypted(const RqelDecryptResult& result, const QString& user,
                         const QString& memo) {
    if (result.outcome == RqelDecryptOutcome::Decrypted) {
        platform::info_line(QStringLiteral("Decrypted (hash=%1, user=%2, memo=%3)")
                                .arg(result.ciphertext_digest, user, memo));
    } else if (result.outcome == RqelDecryptOutcome::KeyMismatch) {
        // "Where it arose" for the error stream when a key does not unwrap.
        platform::report_failure(QStringLiteral("rsa_decrypt_key: the file key did not unwrap"),
                                 result.reason);
    }
}

// Anyone holding the public key can make "<name>.rqel": opening it must not silently
// replace the owner's own <name>. Only a deliberate answer may.
bool may_write_output(platform::Context& ctx, const QString& output) {
    if (!output_exists(output)) return true;
    return ctx.prompts.ask_yes_no(
        ctx.owner, QStringLiteral("上書きの確認"),
        QStringLiteral("復号先に同じ名前のファイルが既に存在します。\n%1\n\n"
                       "復号したデータで上書きしますか？")
            .arg(QDir::toNativeSeparators(output)),
        platform::DefaultAnswer::No);
}

bool output_exists(const QString& output) {
    const QFileInfo info(output);
    // QFileInfo::exists follows symbolic links and is false for a dangling one, so isSymLink is
    // needed to notice a link whose target is gone.
    return info.exists() || info.isSymLink();
}

std::optional<QString> decrypt_file_with_dialog(platform::Context& ctx,
                                                const std::optional<QString>& file_path) {
    QString path = file_path.value_or(QString());
    // The dialog depends on the optional being unset, so a path that was passed in is used as it
    // stands. An empty path from the dialog means the user cancelled.
    if (!file_path) {
        path = ctx.prompts.open_file(ctx.owner, QStringLiteral("復号するファイルを選択"),
                                     QStringLiteral("RSA暗号ファイル (*.rqel)"));
        if (path.isEmpty()) return std::nullopt;
    }
    const QString out = rsa_output_path(path);
    // Asked before the key is loaded, so a user who declines to overwrite is not taken through key
    // loading for nothing.
    if (!may_write_output(ctx, out)) return std::nullopt;
    return decrypt_rsa_file(ctx, path, out, platform::user_name(), QString());
}

std::optional<QString> decrypt_rsa_file(platform::Context& ctx, const QString& container,
                                        const QString& output, const QString& user,
                                        const QString& memo) {
    // This check stands outside the try block on purpose: its FileError goes to the caller, while
    // failures inside the block end in a box and an empty return.
    if (!platform::is_regular_file(container))
        throw platform::FileError(platform::not_regular_file_text(container));
    try {
        platform::PKey private_key = load_private_key(ctx);
        RqelDecryptResult result;
        // The lambda borrows result, the paths and the raw key pointer from this frame, so the
        // work must be finished when run_work returns. Keep private_key declared outside the
        // lambda, since decrypt_for_owner does not own the key.
        platform::run_work(ctx.runner, [&](const platform::Work& work) {
            result = decrypt_for_owner(container, output, private_key.get(), work);
        });
        return report_rqel_decrypted(ctx, result, user, memo);
    } catch (const std::exception& e) {
        report_rqel_failure(ctx, platform::error_text(e));
        return std::nullopt;
    }
}

std::optional<QString> report_rqel_decrypted(platform::Context& ctx,
                                             const RqelDecryptResult& result, const QString& user,
                                             const QString& memo) {
    // The stream line comes before the switch, so it is written for its outcomes whether or not a
    // box follows, and before a box can hold things up.
    note_rqel_decrypted(result, user, memo);
    switch (result.outcome) {
        case RqelDecryptOutcome::Decrypted:
            return result.output;
        case RqelDecryptOutcome::KeyMismatch:
            ctx.prompts.error(ctx.owner, rqel_mismatch_box().title, rqel_mismatch_box().text);
            return std::nullopt;
        case RqelDecryptOutcome::Damaged:
            report_rqel_failure(ctx, result.reason);
            return std::nullopt;
    }
    // The switch has no default, which lets a compiler warn when a new outcome is not handled.
    // This return serves only a value outside the enumerators.
    return std::nullopt;
}

void report_rqel_failure(platform::Context& ctx, const QString& reason) {
    const platform::BoxText box = rqel_failure_box(reason);
    ctx.prompts.error(ctx.owner, box.title, box.text);
}

// The text names both causes because a failed OAEP unwrap cannot tell a wrong private key from
// damaged wrapped bytes.
platform::BoxText rqel_mismatch_box() {
    return {QStringLiteral("エラー"),
            QStringLiteral("ファイルが破損しているか秘密鍵が一致しません")};
}

// The reason is appended unchanged, so it should already be text fit for the user: a Damaged
// result passes its own reason, a caught exception its error_text.
platform::BoxText rqel_failure_box(const QString& reason) {
    return {QStringLiteral("復号エラー"), QStringLiteral("復号に失敗しました: ") + reason};
}

}  // namespace kessvane::keys
