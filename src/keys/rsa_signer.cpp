#include "keys/rsa_signer.h"

#include <QDir>
#include <QFileInfo>

#include "keys/file_digest.h"
#include "keys/key_decryptor.h"
#include "keys/key_store.h"
#include "keys/rsa_key.h"
#include "keys/signature_verification.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/files.h"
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

QString get_signature_filename(const QString& file_path) {
    return file_path + QStringLiteral(".sig");
}

bool sign_file(platform::Context& ctx, const QString& file_path) {
    try {
        const QString sig_path = get_signature_filename(file_path);
        platform::PKey key = load_private_key(ctx);
        QByteArray digest;
        platform::run_work(ctx.runner, [&](const platform::Work& work) {
            digest = sha256_of_file(file_path, work);
        });
        const QByteArray signature = rsa_sign_sha256(key.get(), digest);
        platform::write_file_atomic(sig_path, signature.toBase64());
        show_info(ctx, QStringLiteral("署名成功"),
                  QStringLiteral("✅ 署名を保存しました。\n\nファイル: ") +
                      QDir::toNativeSeparators(QFileInfo(sig_path).absoluteFilePath()));
        return true;
    } catch (const std::exception& e) {
        show_error(
            ctx, QStringLiteral("署名エラー"),
            QStringLiteral("署名作成中にエラーが発生しました。\n") + platform::error_text(e));
        return false;
    }
}

bool verify_digest_with_pubkey_bytes(const QByteArray& pub_pem, const QByteArray& digest,
                                     const QByteArray& sig_raw) {
    platform::PKey key;
    try {
        key = parse_rsa_pem(pub_pem).key;
    } catch (const platform::InvalidDataError&) {
        return false;
    }
    // A signature "accepted" by an unfit key proves nothing (with e = 1 anyone can make one);
    // the key is examined only once it accepts, so that a search over many keys stays cheap.
    return rsa_verify_sha256(key.get(), digest, sig_raw) && !public_key_flaw(key.get());
}

std::optional<QByteArray> _load_my_public_key_bytes() {
    try {
        QByteArray bytes = platform::read_file(public_key_path());
        if (bytes.isEmpty()) return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace kessvane::keys
