/*
 * Wraps detached signing and verification in file dialogs and message boxes; the signing itself is
 * left to sign_with_key and the search for an accepting key to verify_file_signature. The two
 * entry points that work on a chosen file treat an empty path as a silent cancel and turn a
 * std::exception that reaches them into an error box. Before verifying, the chosen path is mapped
 * to the signed file, and both that file and its signature must exist.
 */
#include "keys/rsa_signer.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

#include "keys/key_decryptor.h"
#include "keys/key_store.h"
#include "keys/signature_core.h"
#include "keys/signature_verification.h"
#include "platform/errors.h"
#include "platform/prompts.h"
#include "platform/work.h"

namespace kessvane::keys {

QString no_key_pair_text() {
    return QStringLiteral(
               "署名に使う鍵ペアがありません（起動時に作成できなかったか、削除されています）。\n"
               "「設定」の「鍵ペア再作成」で作成するか、Kessvane を起動し直してください。"
               "作成できないときは、次のフォルダに書き込めるか確かめてください:\n") +
           QDir::toNativeSeparators(key_dir());
}

namespace {

// With no key pair there is nothing to sign with: the box says why and what mends it.
bool key_pair_present(platform::Context& ctx) {
    // Either form of the private key is enough. Only existence is tested here; a key file that
    // fails to load is reported later by the catch in sign_file.
    if (QFileInfo::exists(encrypted_key_path()) || QFileInfo::exists(plain_key_path())) return true;
    show_error(ctx, QStringLiteral("署名エラー"), no_key_pair_text());
    return false;
}

// What is missing of the pair a verification reads, in words for the person who picked it:
// the system's own "no such file" names neither which half is gone nor where it was looked for.
std::optional<QString> missing_for_verification(const QString& signed_file) {
    if (!QFileInfo::exists(signed_file)) {
        return QStringLiteral("署名されたファイルが見つかりません:\n%1\n\n署名ファイル（.sig）と"
                              "同じフォルダに、署名したときの名前のまま置いてください。")
            .arg(QDir::toNativeSeparators(signed_file));
    }
    // With a.txt.SIG beside a.txt this yields that name. With no match it yields a.txt.sig, so the
    // box below names the path where the signature is expected.
    const QString sig = signature_beside(signed_file);
    if (!QFileInfo::exists(sig)) {
        return QStringLiteral("署名ファイルが見つかりません:\n%1\n\n署名したときに作られた .sig "
                              "ファイルを、検証するファイルと同じフォルダに置いてください。")
            .arg(QDir::toNativeSeparators(sig));
    }
    return std::nullopt;
}

}  // namespace

void sign_current_file(platform::Context& ctx) {
    if (!key_pair_present(ctx)) return;
    const QString path = ctx.prompts.open_file(
        ctx.owner, QStringLiteral("署名するファイルを選択してください"), QString());
    if (path.isEmpty()) return;
    try {
        // The result can be dropped, because sign_file has already shown a box for success and for
        // failure.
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
    // The signed file or its signature: either names the pair.
    const QString signed_file = file_to_verify(path);
    if (const std::optional<QString> missing = missing_for_verification(signed_file)) {
        show_error(ctx, QStringLiteral("検証エラー"), *missing);
        return;
    }
    try {
        // No key is named here, so the search starts with the own key, and the user may pick a key
        // file at the end.
        verify_file_signature(ctx, signed_file);
    } catch (const std::exception& e) {
        show_error(ctx, QStringLiteral("検証エラー"), platform::error_text(e));
    }
}

bool sign_file(platform::Context& ctx, const QString& file_path) {
    // Checked again although sign_current_file did so before its dialog, because this function can
    // also be called directly.
    if (!key_pair_present(ctx)) return false;
    try {
        platform::PKey key = load_private_key(ctx);
        QString sig_path;
        // The lambda writes sig_path and uses key through references to locals, so this relies on
        // run_work not returning before the lambda has finished.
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
