#include "keys/rsa_signer.h"

#include <QDir>
#include <QFileInfo>

#include "keys/key_decryptor.h"
#include "keys/key_store.h"
#include "keys/signature_verification.h"
#include "platform/errors.h"
#include "platform/prompts.h"
#include "platform/work.h"

namespace kessvane::keys {

void sign_current_file(platform::Context& ctx) {
    const QString path = ctx.prompts.open_file(
        ctx.owner, QStringLiteral("署名するファイルを選択してください"), QString());
    if (path.isEmpty()) return;
    try {
        sign_file(ctx, path);
    } catch (const std::exception& e) {
        show_error(ctx, QStringLiteral("署名エラー"), platform::error_text(e));
    }
}

void verify_current_file_signature(platform::Context& ctx, const std::optional<QString>& file) {
    const QString path =
        file
            ? *file
            : ctx.prompts.open_file(
                  ctx.owner, QStringLiteral("署名を検証するファイルを選択してください"), QString());
    if (path.isEmpty()) return;
    try {
        verify_file_signature(ctx, path);
    } catch (const std::exception& e) {
        show_error(ctx, QStringLiteral("検証エラー"), platform::error_text(e));
    }
}

bool sign_file(platform::Context& ctx, const QString& file_path) {
    try {
        platform::PKey key = load_private_key(ctx);
        QString sig_path;
        platform::run_work(ctx.runner, [&](const platform::Work& work) {
            sig_path = sign_with_key(file_path, key.get(), work);
        });
        report_signed(ctx, sig_path);
        return true;
    } catch (const std::exception& e) {
        report_sign_failure(ctx, platform::error_text(e));
        return false;
    }
}

void report_signed(platform::Context& ctx, const QString& sig_path) {
    show_info(ctx, QStringLiteral("署名成功"),
              QStringLiteral("✅ 署名を保存しました。\n\nファイル: ") +
                  QDir::toNativeSeparators(QFileInfo(sig_path).absoluteFilePath()));
}

void report_sign_failure(platform::Context& ctx, const QString& reason) {
    show_error(ctx, QStringLiteral("署名エラー"),
               QStringLiteral("署名作成中にエラーが発生しました。\n") + reason);
}

}  // namespace kessvane::keys
