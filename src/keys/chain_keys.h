#pragma once

#include <QString>
#include <map>
#include <memory>

#include "container/chain_sealer.h"
#include "platform/context.h"
#include "platform/pkey.h"

namespace kessvane::keys {

// The chain signer and verifier of this installation. Both are made before an operation and
// never change afterwards, so that the workers of a run share them without locks; a key
// trusted later is seen by the next operation, which gets a verifier of its own.

// Signs blocks (RSA-PSS, SHA-256) with the own private key it was made with.
class OwnKeySigner final : public container::ChainSigner {
public:
    explicit OwnKeySigner(platform::PKey private_key);

    QString fingerprint() const override { return fingerprint_; }
    container::ChainSignature sign(QByteArrayView message) const override;

private:
    platform::PKey private_key_;
    QString fingerprint_;
};

// Checks signatures against the own public key and the trusted keys, read from their folders
// once, when it is made.
class KnownKeysVerifier final : public container::ChainVerifier {
public:
    KnownKeysVerifier();

    Check check(QByteArrayView message, const container::ChainSignature& signature) const override;

private:
    struct KnownKey {
        platform::PKey key;
        Signer who;
        QString label;
    };
    std::map<QString, KnownKey> keys_;
};

// The chain keys of one session (the window, a command-line run). The own key's signer is
// loaded once, since loading it may need the master password; a verifier is made afresh for
// every operation. It asks nothing and shows nothing: without the key (no key pair, no master
// password registered) blocks are sealed by the password alone.
class ChainKeyring {
public:
    // For an operation that appends blocks: the own key's signer (loaded through `ctx` when it
    // is not loaded yet and can be) and a verifier of the keys as they are now. Call it on the
    // thread that owns `ctx`, before the work starts.
    container::ChainKeys prepare(platform::Context& ctx);
    // For an operation that only checks seals: a verifier of the keys as they are now.
    static std::shared_ptr<const KnownKeysVerifier> verifier();

private:
    std::shared_ptr<const OwnKeySigner> signer_;
};

// The fingerprint a seal names a key by: SHA-256 (hex) of its PEM export form.
QString sealing_fingerprint(EVP_PKEY* key);

}  // namespace kessvane::keys
