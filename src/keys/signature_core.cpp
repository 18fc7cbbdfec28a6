#include "keys/signature_core.h"

#include <QDir>
#include <QFileInfo>

#include "keys/base64_lenient.h"
#include "keys/file_digest.h"
#include "keys/key_store.h"
#include "keys/rsa_key.h"
#include "keys/signature_check.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/file_kind.h"
#include "platform/files.h"

namespace kessvane::keys {

namespace {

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

bool named_key_accepts(const QString& key_path, SignatureResult& result) {
    QByteArray bytes;
    try {
        bytes = platform::read_file(key_path);
    } catch (const std::exception&) {
        return false;
    }
    if (!verify_digest_with_pubkey_bytes(bytes, result.digest, result.signature)) {
        warn_if_unfit(key_path, bytes);
        return false;
    }
    result.signer = SignerKind::Named;
    result.key_path = key_path;
    result.key = bytes;
    return true;
}

}  // namespace

QString get_signature_filename(const QString& file_path) {
    return file_path + platform::kind_suffix(platform::FileKind::Signature);
}

QString sign_with_key(const QString& file_path, EVP_PKEY* private_key, const platform::Work& work) {
    const QString sig_path = get_signature_filename(file_path);
    const QByteArray signature = rsa_sign_sha256(private_key, sha256_of_file(file_path, work));
    platform::write_file_atomic(sig_path, signature.toBase64());
    return sig_path;
}

QString signature_beside(const QString& file_path) {
    const QString exact = get_signature_filename(file_path);
    const QFileInfo info(exact);
    if (info.exists() || info.isSymLink()) return exact;
    // Only when the exact name is missing: a folder is listed once, and names compared whole
    // (a name may hold wildcard characters).
    const QDir folder = info.dir();
    const QString wanted = info.fileName();
    for (const QString& name :
         folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0) return folder.filePath(name);
    }
    return exact;
}

QString file_to_verify(const QString& chosen) {
    if (platform::file_kind(chosen) != platform::FileKind::Signature) return chosen;
    // A signature of a signature file is rare but possible: then the .sig is the file meant.
    if (QFileInfo::exists(signature_beside(chosen))) return chosen;
    return chosen.chopped(platform::kind_suffix(platform::FileKind::Signature).size());
}

SignatureResult verify_signature(const QString& file_path, const std::optional<QString>& first_key,
                                 const platform::Work& work) {
    SignatureResult result;
    result.digest = sha256_of_file(file_path, work);
    const std::optional<QByteArray> decoded =
        decode_base64_lenient(platform::read_file(signature_beside(file_path)));
    if (!decoded) {
        result.outcome = SignatureOutcome::Malformed;
        return result;
    }
    result.signature = *decoded;
    if (first_key && named_key_accepts(*first_key, result)) {
        result.outcome = SignatureOutcome::Verified;
        return result;
    }
    if (const std::optional<KnownSigner> known = known_signer(result.digest, result.signature)) {
        result.outcome = SignatureOutcome::Verified;
        result.signer =
            known->whose == KnownSigner::Whose::Own ? SignerKind::Own : SignerKind::Trusted;
        result.label = known->label;
        result.key = known->key;
    }
    return result;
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

std::optional<QByteArray> own_public_key_bytes() {
    try {
        QByteArray bytes = platform::read_file(public_key_path());
        if (bytes.isEmpty()) return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace kessvane::keys
