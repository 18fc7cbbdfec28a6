#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

namespace kessvane::container {

// Who vouches for the blocks a user appends to an audit chain (a signer), and who checks the
// blocks that others appended (a verifier). The container core asks through these interfaces;
// the answers come from the key pair and the trusted keys, which live above this folder and are
// handed in by whoever starts an operation (the window, kessvane-cli), so that the container
// code never depends on key handling. What a signed message holds is the container's business;
// here it is bytes. Both are made before an operation starts and never change while it runs:
// the workers of a run share them without locks.

struct ChainSignature {
    QString key_fingerprint;  // SHA-256 (hex) of the signing public key's PEM export form
    QByteArray bytes;
};

class ChainSigner {
public:
    virtual ~ChainSigner() = default;
    // The fingerprint of the key sign() signs with.
    virtual QString fingerprint() const = 0;
    // A signature over `message` by the acting user's own key.
    virtual ChainSignature sign(QByteArrayView message) const = 0;
};

class ChainVerifier {
public:
    virtual ~ChainVerifier() = default;

    enum class Signer {
        Own,      // the acting user's own key
        Trusted,  // a trusted key (`label` names it)
        Unknown,  // no known key has that fingerprint: nothing can be said
        Broken,   // the key is known, and the signature does not hold for this message
    };
    struct Check {
        Signer signer = Signer::Unknown;
        QString label;  // Trusted: the trusted key's label
    };
    // May be called from several threads at once (the seals of a long chain are checked in
    // parallel).
    virtual Check check(QByteArrayView message, const ChainSignature& signature) const = 0;
};

// The keys of one operation that appends blocks. Shared, so that an operation (or a run of
// them working ahead) keeps what it was given for as long as it runs.
struct ChainKeys {
    std::shared_ptr<const ChainSigner> signer;      // none: blocks are sealed by the password alone
    std::shared_ptr<const ChainVerifier> verifier;  // none: every signer is unknown
};

}  // namespace kessvane::container
