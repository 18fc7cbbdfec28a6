// The search for a key that accepts a detached signature.
#include "keys/signature_verification.h"

#include <QDir>
#include <QFileInfo>

#include "keys/key_decryptor.h"
#include "keys/key_pem.h"
#include "keys/key_store.h"
#include "keys/rsa_key.h"
#include "keys/rsa_signer.h"
#include "keys/trusted_keys.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/prompts.h"
#include "platform/work.h"

namespace kessvane::keys {

namespace {

// Swallows only the error that says the text holds no RSA key. Other exceptions pass through, so
// pick_key_and_verify can answer NotVerified for a file that is no key and Failed for other
// errors.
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
        // The two-argument form of arg() replaces both markers in one pass. A label that itself
        // contains "%2" is therefore shown as it is, where chained calls would substitute into it.
        text += QStringLiteral(
                    "\n\n⚠ 同じ名前「%1」の別の公開鍵が既に信頼済みです (%2)。"
                    "なりすましの可能性があります。追加する前に、送り主に"
                    "フィンガープリントを確かめてください。")
                    .arg(label, namesakes.join(QStringLiteral(", ")));
    }
    return text;
}

// The key file the user picks, told in its boxes; true when it verified the signature.
bool try_users_key(platform::Context& ctx, const SignatureResult& s, QWidget* parent) {
    const PickedKey picked = pick_key_and_verify(ctx, s, parent);
    // NotVerified carries no box, so nothing is shown here and search_signer reports the failure.
    // A key that was also trusted sets told, which keeps a second success box from following the
    // import's own.
    if (picked.box && !picked.told) {
        if (picked.result == PickedKey::Result::Verified) {
            show_info(ctx, picked.box->title, picked.box->text);
        } else {
            show_error(ctx, picked.box->title, picked.box->text);
        }
    }
    return picked.result == PickedKey::Result::Verified;
}

bool search_signer(platform::Context& ctx, const QString& file_path,
                   const std::optional<QString>& public_key_path, QWidget* parent,
                   bool allow_select_fallback) {
    SignatureResult result;
    platform::run_work(ctx.runner, [&](const platform::Work& work) {
        result = verify_signature(file_path, public_key_path, work);
    });
    // Only NotVerified leads to the key dialog: with a Malformed signature there are no decoded
    // bytes for another key to accept. When the picked key verifies, its box has been shown and
    // the function returns at once. Otherwise result is still NotVerified and report_signature
    // shows the general failure box, also after the error box of a Failed pick.
    if (result.outcome == SignatureOutcome::NotVerified && allow_select_fallback &&
        try_users_key(ctx, result, parent))
        return true;
    return report_signature(ctx, result);
}

}  // namespace

PickedKey pick_key_and_verify(platform::Context& ctx, const SignatureResult& s, QWidget* parent) {
    if (!ctx.prompts.ask_yes_no(parent, QStringLiteral("公開鍵が見つかりません"),
                                QStringLiteral("登録済みの公開鍵では検証できませんでした。\n公開鍵"
                                               "ファイルを選択して検証しますか？"),
                                platform::DefaultAnswer::Yes)) {
        // Declining leaves the default PickedKey: NotVerified, no box, told false.
        return {};
    }
    const QString chosen = ctx.prompts.open_file(
        parent, QStringLiteral("検証に使う公開鍵(.pem)を選択"), pem_key_filter());
    if (chosen.isEmpty()) return {};
    try {
        const QByteArray bytes = platform::read_file(chosen);
        std::optional<ParsedRsaKey> key = parse_or_nothing(bytes);
        // Uses the digest and signature already read, so the file is not hashed again. It calls
        // rsa_verify_sha256 rather than verify_digest_with_pubkey_bytes, which would turn an unfit
        // key into a plain false; here such a key reaches the next check and the user learns its
        // flaw.
        if (!key || !rsa_verify_sha256(key->key.get(), s.digest, s.signature)) return {};
        // The key that came with the file is examined before it is believed, let alone trusted.
        require_fit_public_key(key->key.get(), QDir::toNativeSeparators(chosen));
        const QString result =
            QStringLiteral("署名は有効です。\n鍵: %1\nFP: %2")
                .arg(QFileInfo(chosen).fileName(), _sha256_fp(public_key_pem(key->key.get())));
        // Trusting is for good: one reflexive Enter must not do it.
        if (ctx.prompts.ask_yes_no(parent, QStringLiteral("検証成功"),
                                   result +
                                       QStringLiteral("\n\nこの公開鍵を信頼済みに追加しますか？") +
                                       trust_details(chosen, key->key.get()),
                                   platform::DefaultAnswer::No)) {
            import_public_key_from_path(ctx, chosen, parent);
            // The box is filled although the user has been told, so a caller can still use its
            // text; the final true is told.
            return {PickedKey::Result::Verified,
                    platform::BoxText{QStringLiteral("検証成功"), result}, true};
        }
        // Declining to trust the key does not change the verdict. told stays false, so the caller
        // still has to show this box.
        return {PickedKey::Result::Verified, platform::BoxText{QStringLiteral("検証成功"), result}};
    } catch (const std::exception& e) {
        // An UnfitKeyError from the check above ends here too, so a key that accepts the signature
        // but is unfit gives Failed, not Verified.
        return {PickedKey::Result::Failed,
                platform::BoxText{QStringLiteral("検証エラー"),
                                  QStringLiteral("公開鍵の読み込みに失敗しました。\n") +
                                      platform::error_text(e)}};
    }
}

// Builds text only and checks nothing. Which fields of result are filled depends on the outcome
// and the signer, so each case reads just its own: key_path for Named, label for Trusted, and key
// for all three signers.
platform::BoxText signature_box(const SignatureResult& result) {
    switch (result.outcome) {
        case SignatureOutcome::Verified:
            // Leaves the first switch for the success texts below; the other two outcomes return
            // from inside it.
            break;
        case SignatureOutcome::Malformed:
            return {QStringLiteral("署名エラー"),
                    QStringLiteral("Base64デコード失敗：署名ファイルが破損しています。")};
        case SignatureOutcome::NotVerified:
            return {QStringLiteral("検証失敗"),
                    QStringLiteral("署名の検証に失敗しました。\n公開鍵が未登録か、ファイル/"
                                   "署名が改ざんされています。")};
    }
    const QString title = QStringLiteral("検証成功");
    switch (result.signer) {
        case SignerKind::Named:
            return {title, QStringLiteral("署名は有効です。\n公開鍵: %1\nFP: %2")
                               .arg(QDir::toNativeSeparators(result.key_path),
                                    key_fingerprint(result.key))};
        case SignerKind::Own:
            return {title, QStringLiteral("署名は有効です。\n署名者: 自分の公開鍵 (FP: %1)")
                               .arg(key_fingerprint(result.key))};
        case SignerKind::Trusted:
            // Trusted takes the return after the switch, which also gives the function a value on
            // every path.
            break;
    }
    return {title, QStringLiteral("署名は有効です。\n署名者: %1\nFP: %2")
                       .arg(result.label, key_fingerprint(result.key))};
}

// The own-key check must stay ahead of the box. When it throws, the exception leaves before any
// success is shown; under verify_file_signature it ends in report_verify_failure, while a direct
// caller has to catch it.
bool report_signature(platform::Context& ctx, const SignatureResult& result) {
    // "Signed by you" only for the public half of the own private key.
    if (result.outcome == SignatureOutcome::Verified && result.signer == SignerKind::Own)
        check_own_public_key(ctx);
    const platform::BoxText box = signature_box(result);
    if (result.outcome != SignatureOutcome::Verified) {
        show_error(ctx, box.title, box.text);
        return false;
    }
    show_info(ctx, box.title, box.text);
    return true;
}

bool verify_file_signature(platform::Context& ctx, const QString& file_path,
                           const std::optional<QString>& public_key_path, QWidget* parent_window,
                           bool allow_select_fallback) {
    // The try covers the hashing, the reading of the signature, the key dialog and the report, so
    // a std::exception from any of them becomes one error box and a false result.
    try {
        return search_signer(ctx, file_path, public_key_path, parent_window, allow_select_fallback);
    } catch (const std::exception& e) {
        report_verify_failure(ctx, e);
    }
    return false;
}

void report_verify_failure(platform::Context& ctx, const std::exception& e) {
    const platform::BoxText box = verify_failure_box(e);
    show_error(ctx, box.title, box.text);
}

platform::BoxText verify_failure_box(const std::exception& e) {
    // The cast sees the real type because the exception arrives by reference. InvalidDataError and
    // classes derived from it get the fixed text without their own message; other exceptions have
    // theirs appended below.
    if (dynamic_cast<const platform::InvalidDataError*>(&e)) {
        return {QStringLiteral("検証失敗"),
                QStringLiteral("署名が改ざんされているか、ファイルが変更されています。")};
    }
    return {QStringLiteral("検証エラー"),
            QStringLiteral("検証中にエラーが発生しました。\n") + platform::error_text(e)};
}

}  // namespace kessvane::keys
