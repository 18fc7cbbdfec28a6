// The search for a key that accepts a detached signature.
#include "keys/signature_verification.h"

#include <QDir>
#include <QFileInfo>

#include "keys/base64_lenient.h"
#include "keys/file_digest.h"
#include "keys/key_decryptor.h"
#include "keys/key_pem.h"
#include "keys/key_store.h"
#include "keys/rsa_key.h"
#include "keys/rsa_signer.h"
#include "keys/signature_check.h"
#include "keys/trusted_keys.h"
#include "platform/crypto.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/prompts.h"
#include "platform/work.h"

namespace kessvane::keys {

namespace {

// What every check needs: the file is hashed once, however many keys are tried.
struct Signed {
    QByteArray digest;
    QByteArray signature;
};

bool accepts(const QByteArray& key_bytes, const Signed& s) {
    return verify_digest_with_pubkey_bytes(key_bytes, s.digest, s.signature);
}

// The search goes on without a box, as for any key that does not accept; the error stream
// says why the named key was passed over.
void warn_if_unfit(const QString& key_path, const QByteArray& bytes) {
    try {
        require_fit_public_key(parse_rsa_pem(bytes).key.get(), QDir::toNativeSeparators(key_path));
    } catch (const UnfitKeyError& e) {
        platform::warning_line(QStringLiteral("verify_file_signature"), e);
    } catch (const std::exception&) {
        // Not a key at all: it simply does not accept.
    }
}

bool try_callers_key(platform::Context& ctx, const QString& key_path, const Signed& s) {
    try {
        const QByteArray bytes = platform::read_file(key_path);
        if (!accepts(bytes, s)) {
            warn_if_unfit(key_path, bytes);
            return false;
        }
        show_info(ctx, QStringLiteral("検証成功"),
                  QStringLiteral("署名は有効です。\n公開鍵: %1\nFP: %2")
                      .arg(QDir::toNativeSeparators(key_path), _sha256_fp(bytes)));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The own key, then the trusted keys; the box names the one that accepted.
bool try_known_keys(platform::Context& ctx, const Signed& s) {
    const std::optional<KnownSigner> signer = known_signer(s.digest, s.signature);
    if (!signer) return false;
    if (signer->whose == KnownSigner::Whose::Own) {
        // "Signed by you" only for the public half of the own private key.
        check_own_public_key(ctx);
        show_info(ctx, QStringLiteral("検証成功"),
                  QStringLiteral("署名は有効です。\n署名者: 自分の公開鍵 (FP: %1)")
                      .arg(_sha256_fp(signer->key)));
    } else {
        show_info(ctx, QStringLiteral("検証成功"),
                  QStringLiteral("署名は有効です。\n署名者: %1\nFP: %2")
                      .arg(signer->label, _sha256_fp(signer->key)));
    }
    return true;
}

std::optional<ParsedRsaKey> parse_or_nothing(const QByteArray& bytes) {
    try {
        return parse_rsa_pem(bytes);
    } catch (const platform::InvalidDataError&) {
        return std::nullopt;
    }
}

// What the user needs before trusting a key: its whole fingerprint, to hold against the one
// its owner reads out (of the key itself, as the trusted-key list shows it), and a warning
// when a trusted key already goes by the name this one would be stored under.
QString trust_details(const QString& key_file, EVP_PKEY* key) {
    QString text = QStringLiteral("\n\n完全なフィンガープリント (SHA-256):\n") +
                   full_fingerprint(public_key_pem(key));
    const QString label = safe_label(key_file);
    const QStringList namesakes = trusted_labels_named(label);
    if (!namesakes.isEmpty()) {
        text += QStringLiteral(
                    "\n\n⚠ 同じ名前「%1」の別の公開鍵が既に信頼済みです (%2)。"
                    "なりすましの可能性があります。追加する前に、送り主に"
                    "フィンガープリントを確かめてください。")
                    .arg(label, namesakes.join(QStringLiteral(", ")));
    }
    return text;
}

// The key file the user picks; on success the user may add it to the trusted keys.
bool try_users_key(platform::Context& ctx, const Signed& s, QWidget* parent) {
    if (!ctx.prompts.ask_yes_no(parent, QStringLiteral("公開鍵が見つかりません"),
                                QStringLiteral("登録済みの公開鍵では検証できませんでした。\n公開鍵"
                                               "ファイルを選択して検証しますか？"),
                                platform::DefaultAnswer::Yes)) {
        return false;
    }
    const QString chosen = ctx.prompts.open_file(
        parent, QStringLiteral("検証に使う公開鍵(.pem)を選択"), pem_key_filter());
    if (chosen.isEmpty()) return false;
    try {
        const QByteArray bytes = platform::read_file(chosen);
        std::optional<ParsedRsaKey> key = parse_or_nothing(bytes);
        if (!key || !rsa_verify_sha256(key->key.get(), s.digest, s.signature)) return false;
        // The key that came with the file is examined before it is believed, let alone trusted.
        require_fit_public_key(key->key.get(), QDir::toNativeSeparators(chosen));
        const QString result = QStringLiteral("署名は有効です。\n鍵: %1\nFP: %2")
                                   .arg(QFileInfo(chosen).fileName(), _sha256_fp(bytes));
        // Trusting is for good: one reflexive Enter must not do it.
        if (ctx.prompts.ask_yes_no(parent, QStringLiteral("検証成功"),
                                   result +
                                       QStringLiteral("\n\nこの公開鍵を信頼済みに追加しますか？") +
                                       trust_details(chosen, key->key.get()),
                                   platform::DefaultAnswer::No)) {
            import_public_key_from_path(ctx, chosen, parent);
        } else {
            show_info(ctx, QStringLiteral("検証成功"), result);
        }
        return true;
    } catch (const std::exception& e) {
        show_error(ctx, QStringLiteral("検証エラー"),
                   QStringLiteral("公開鍵の読み込みに失敗しました。\n") + platform::error_text(e));
        return false;
    }
}

bool search_signer(platform::Context& ctx, const QString& file_path,
                   const std::optional<QString>& public_key_path, QWidget* parent,
                   bool allow_select_fallback) {
    const QString sig_path = get_signature_filename(file_path);
    Signed s;
    platform::run_work(ctx.runner, [&](const platform::Work& work) {
        s.digest = sha256_of_file(file_path, work);
    });
    const std::optional<QByteArray> decoded = decode_base64_lenient(platform::read_file(sig_path));
    if (!decoded) {
        show_error(ctx, QStringLiteral("署名エラー"),
                   QStringLiteral("Base64デコード失敗：署名ファイルが破損しています。"));
        return false;
    }
    s.signature = *decoded;
    if (public_key_path && try_callers_key(ctx, *public_key_path, s)) return true;
    if (try_known_keys(ctx, s)) return true;
    if (allow_select_fallback && try_users_key(ctx, s, parent)) return true;
    show_error(
        ctx, QStringLiteral("検証失敗"),
        QStringLiteral(
            "署名の検証に失敗しました。\n公開鍵が未登録か、ファイル/署名が改ざんされています。"));
    return false;
}

}  // namespace

bool verify_file_signature(platform::Context& ctx, const QString& file_path,
                           const std::optional<QString>& public_key_path, QWidget* parent_window,
                           bool allow_select_fallback) {
    try {
        return search_signer(ctx, file_path, public_key_path, parent_window, allow_select_fallback);
    } catch (const platform::InvalidDataError&) {
        show_error(ctx, QStringLiteral("検証失敗"),
                   QStringLiteral("署名が改ざんされているか、ファイルが変更されています。"));
    } catch (const std::exception& e) {
        show_error(ctx, QStringLiteral("検証エラー"),
                   QStringLiteral("検証中にエラーが発生しました。\n") + platform::error_text(e));
    }
    return false;
}

}  // namespace kessvane::keys
