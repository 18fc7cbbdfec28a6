#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/pkey.h"

namespace kessvane::platform {
class Work;
}

namespace kessvane::keys {

// Detached signatures themselves: the operations take values (paths and keys already loaded),
// report to `work`, ask nothing and show nothing. The dialogs and boxes around them are in
// rsa_signer.h and signature_verification.h; kessvane-cli calls these directly.

// Where the signature of a file goes: "<file>.sig".
QString get_signature_filename(const QString& file_path);
// Where the signature of a file is read from: "<file>.sig" when it is there, else a file beside
// it whose name is that one in another letter case ("<file>.SIG"), else "<file>.sig".
QString signature_beside(const QString& file_path);
// The file a person means when they pick `chosen` to have its signature checked: the file the
// signature signs when `chosen` is a ".sig" (any letter case) that has no signature of its own
// beside it, else `chosen` itself.
QString file_to_verify(const QString& chosen);

// Signs the file's SHA-256 with `private_key` and writes the Base64 signature to
// get_signature_filename, in full before it takes the name (a link there is replaced, its
// target never written). Returns that path; FileError, Error or CancelledError leave the old
// signature, if any, as it was.
QString sign_with_key(const QString& file_path, EVP_PKEY* private_key, const platform::Work& work);

enum class SignatureOutcome {
    Verified,     // a key accepts the signature (SignatureResult::signer says which)
    NotVerified,  // no key tried accepts it: an unknown signer, or the file or signature changed
    Malformed,    // the signature file holds no Base64 signature
};

enum class SignerKind {
    Named,    // the key file the caller named
    Own,      // the own public.pem (the caller checks that it is still the own key's half)
    Trusted,  // a key in the trusted folder
};

struct SignatureResult {
    SignatureOutcome outcome = SignatureOutcome::NotVerified;
    SignerKind signer = SignerKind::Named;  // Verified
    QString key_path;                       // Verified by a Named key: its path
    QString label;                          // Verified by a Trusted key: its trusted_label
    QByteArray key;                         // Verified: the PEM bytes of the key that accepted
    // What was read, so that a caller may try one more key without hashing the file again.
    QByteArray digest;
    QByteArray signature;
};

// Looks for a key that accepts the signature beside `file_path` (signature_beside): `first_key` (a
// PEM file; one that cannot be read or is no fit key simply does not accept, with a warning line
// when it is unfit), then the own key, then the trusted keys. FileError when the file or its
// signature cannot be read; CancelledError propagates.
SignatureResult verify_signature(const QString& file_path, const std::optional<QString>& first_key,
                                 const platform::Work& work);

// One check: true when `pub_pem` (a public or private RSA key in PEM) accepts `sig_raw` over
// the SHA-256 `digest` that the caller computed once; false when the bytes are no RSA key,
// the key is unfit (public_key_flaw) or the signature does not hold.
bool verify_digest_with_pubkey_bytes(const QByteArray& pub_pem, const QByteArray& digest,
                                     const QByteArray& sig_raw);

// The bytes of the own public.pem; nothing when it is missing, unreadable or empty.
std::optional<QByteArray> own_public_key_bytes();

}  // namespace kessvane::keys
