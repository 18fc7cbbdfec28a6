/*
 * Checks a .sig file without dialogs and names the known key that accepts it. check_signature
 * decodes the signature, looks for the signed file beside it, hashes that file once and hands
 * digest and signature to known_signer. The cheap checks come first, so a large file is hashed
 * only when there is a decoded signature to test. Failures come back as a verdict with a reason.
 */
#include "keys/signature_check.h"

#include <QFileInfo>

#include "keys/base64_lenient.h"
#include "keys/file_digest.h"
#include "keys/signature_core.h"
#include "keys/trusted_keys.h"
#include "platform/errors.h"
#include "platform/file_kind.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/work.h"

namespace kessvane::keys {

namespace {

// A Base64 RSA signature is a few hundred bytes; a larger file is read no further.
constexpr qint64 MAX_SIGNATURE_FILE = 64 * 1024;

SignatureCheck failed(SignatureVerdict verdict, const QString& reason) {
    return {verdict, {}, reason};
}

}  // namespace

std::optional<KnownSigner> known_signer(const QByteArray& digest, const QByteArray& signature) {
    const std::optional<QByteArray> own = own_public_key_bytes();
    // The own key gets no exemption: this call also refuses an unfit key, and the search then
    // moves on to the trusted ones.
    if (own && verify_digest_with_pubkey_bytes(*own, digest, signature)) {
        return KnownSigner{KnownSigner::Whose::Own, {}, *own};
    }
    std::optional<KnownSigner> found;
    _iter_trusted_public_keys_bytes([&](const QString& path, const QByteArray& bytes) {
        // Returning true moves on to the next key; false ends the walk at the first match.
        if (!verify_digest_with_pubkey_bytes(bytes, digest, signature)) return true;
        found = KnownSigner{KnownSigner::Whose::Trusted, trusted_label(QFileInfo(path).fileName()),
                            bytes};
        return false;
    });
    return found;
}

SignatureCheck check_signature(const QString& sig_path, const platform::Work& work) {
    // Cuts by length without looking at the ending, so the caller must pass a path that ends in
    // the suffix: a.txt.SIG gives a.txt.
    const QString signed_path =
        sig_path.chopped(platform::kind_suffix(platform::FileKind::Signature).size());
    try {
        // A file of exactly 65536 bytes still passes; one byte more is refused before its content
        // is read.
        if (platform::InputFile(sig_path).size() > MAX_SIGNATURE_FILE) {
            return failed(SignatureVerdict::Invalid, QStringLiteral("署名ファイルが大きすぎます"));
        }
        const std::optional<QByteArray> signature =
            decode_base64_lenient(platform::read_file(sig_path));
        if (!signature || signature->isEmpty()) {
            return failed(SignatureVerdict::Invalid,
                          QStringLiteral("Base64デコード失敗：署名ファイルが破損しています。"));
        }
        // exists() follows links and is false for a dangling one. The isSymLink test lets such a
        // link go on to the hashing instead of being called missing.
        if (!QFileInfo::exists(signed_path) && !QFileInfo(signed_path).isSymLink()) {
            return failed(SignatureVerdict::NoSignedFile,
                          QStringLiteral("署名対象のファイルが隣にありません"));
        }
        const std::optional<KnownSigner> signer =
            known_signer(sha256_of_file(signed_path, work), *signature);
        if (!signer) {
            return failed(SignatureVerdict::Invalid,
                          QStringLiteral("署名の検証に失敗しました。公開鍵が未登録か、"
                                         "ファイル/署名が改ざんされています。"));
        }
        return {SignatureVerdict::Valid,
                signer->whose == KnownSigner::Whose::Own ? QStringLiteral("自分の公開鍵")
                                                         : signer->label,
                {}};
    } catch (const std::exception& e) {
        return failed(SignatureVerdict::Unreadable, platform::error_text(e));
    }
}

}  // namespace kessvane::keys
