#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace kessvane::container {

// Who vouches for the blocks a user appends to an audit chain, and who checks the blocks that
// others appended. The container core asks through this interface; the answer comes from the
// key pair and the trusted keys, which live above this folder and are handed in by whoever
// starts an operation (the window, kessvane-cli), so that the container code never depends on
// key handling. What a signed message holds is the container's business; here it is bytes.
class ChainSealer {
public:
    virtual ~ChainSealer() = default;

    struct Signature {
        QString key_fingerprint;  // SHA-256 (hex) of the signing public key's PEM export form
        QByteArray bytes;
    };
    // The fingerprint of the key sign() signs with; empty when no key is at hand (no key pair,
    // or its master password not given): a block is then vouched for without one.
    virtual QString signer() const = 0;
    // A signature over `message` by the acting user's own key; nothing when no key is at hand.
    virtual std::optional<Signature> sign(QByteArrayView message) const = 0;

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
    virtual Check check(QByteArrayView message, const Signature& signature) const = 0;
};

}  // namespace kessvane::container
