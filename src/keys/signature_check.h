#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kessvane::platform {
class Work;
}

namespace kessvane::keys {

// A known key that accepts a signature: the own public key or a trusted one.
struct KnownSigner {
    enum class Whose { Own, Trusted } whose = Whose::Own;
    QString label;   // the trusted key's file name without extension (Own: empty)
    QByteArray key;  // its PEM bytes
};

// The first known key that accepts `signature` over `digest`: the own key, then the trusted
// keys in listing order.
std::optional<KnownSigner> known_signer(const QByteArray& digest, const QByteArray& signature);

enum class SignatureVerdict {
    Valid,         // a known key accepts it
    NoSignedFile,  // the file it signs is not beside it: nothing to check it against
    Invalid,       // no known key accepts it, or it is no Base64 signature
    Unreadable,    // the signature or the signed file cannot be read
};

struct SignatureCheck {
    SignatureVerdict verdict = SignatureVerdict::Valid;
    QString signer;  // Valid: who signed, as the verification box names them
    QString reason;  // every other verdict
};

// Checks the detached signature at `sig_path` ("<file>.sig") against the file beside it,
// asking nothing and showing nothing. Only CancelledError propagates.
SignatureCheck check_signature(const QString& sig_path, const platform::Work& work);

}  // namespace kessvane::keys
