#include "rsa_signer.h"

#include <QDir>
#include <QFileInfo>

#include "file_digest.h"
#include "key_store.h"
#include "keys/key_decryptor.h"
#include "keys/signature_verification.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/prompts.h"
#include "platform/work.h"
#include "rsa_key.h"

namespace kessvane {

void sign_current_file(Context& ctx) {
    const QString path = ctx.prompts.open_file(
        ctx.owner, QStringLiteral("署名するファイルを選択してください"), QString());
    if (path.isEmpty()) return;
    try {
        sign_file(ctx, path);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& e) {
        show_error(ctx, QStringLiteral("署名エラー"), error_text(e));
    }
}

void verify_current_file_signature(Context& ctx, const std::optional<QString>& file) {
    const QString path =
        file
            ? *file
            : ctx.prompts.open_file(
                  ctx.owner, QStringLiteral("署名を検証するファイルを選択してください"), QString());
    if (path.isEmpty()) return;
    try {
        verify_file_signature(ctx, path);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& e) {
        show_error(ctx, QStringLiteral("検証エラー"), error_text(e));
    }
}

QString get_signature_filename(const QString& file_path) {
    return file_path + QStringLiteral(".sig");
}

bool sign_file(Context& ctx, const QString& file_path) {
    try {
        const QString sig_path = get_signature_filename(file_path);
        PKey key = load_private_key(ctx);
        QByteArray digest;
        run_work(ctx.runner, [&](const Work& work) { digest = sha256_of_file(file_path, work); });
        const QByteArray signature = rsa_sign_sha256(key.get(), digest);
        write_file_atomic(sig_path, signature.toBase64());
        show_info(ctx, QStringLiteral("署名成功"),
                  QStringLiteral("✅ 署名を保存しました。\n\nファイル: ") +
                      QDir::toNativeSeparators(QFileInfo(sig_path).absoluteFilePath()));
        return true;
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& e) {
        show_error(ctx, QStringLiteral("署名エラー"),
                   QStringLiteral("署名作成中にエラーが発生しました。\n") + error_text(e));
        return false;
    }
}

bool verify_digest_with_pubkey_bytes(const QByteArray& pub_pem, const QByteArray& digest,
                                     const QByteArray& sig_raw) {
    PKey key;
    try {
        key = parse_rsa_pem(pub_pem).key;
    } catch (const InvalidDataError&) {
        return false;
    }
    return rsa_verify_sha256(key.get(), digest, sig_raw);
}

std::optional<QByteArray> _load_my_public_key_bytes() {
    try {
        QByteArray bytes = read_file(public_key_path());
        if (bytes.isEmpty()) return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace kessvane
