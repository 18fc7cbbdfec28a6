#pragma once

#include <optional>

#include "container/chain_sealer.h"
#include "platform/pkey.h"

namespace kessvane::keys {

// The chain sealer of this installation: blocks are signed (RSA-PSS, SHA-256) with the own
// private key when the caller has loaded it, and checked against the own public key and the
// trusted keys. It asks nothing and shows nothing: loading the private key (which may need the
// master password) is the caller's step, before the work starts.
class OwnKeySealer : public container::ChainSealer {
public:
    // No private key: signs nothing, still checks.
    OwnKeySealer() = default;
    explicit OwnKeySealer(platform::PKey private_key);

    std::optional<Signature> sign(QByteArrayView message) const override;
    Check check(QByteArrayView message, const Signature& signature) const override;

private:
    std::optional<platform::PKey> private_key_;
};

// The fingerprint a sealer names a key by: SHA-256 (hex) of its PEM export form.
QString sealing_fingerprint(EVP_PKEY* key);

}  // namespace kessvane::keys
