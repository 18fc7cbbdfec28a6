#pragma once

#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "container/chain_sealer.h"
#include "platform/context.h"
#include "platform/pkey.h"

namespace kessvane::keys {

// The chain sealer of this installation: blocks are signed (RSA-PSS, SHA-256) with the own
// private key when the caller has handed it in, and checked against the own public key and the
// trusted keys. It asks nothing and shows nothing: loading the private key (which may need the
// master password) is the caller's step, before the work starts. The keys that check are read
// once, at the first check, so that a long chain costs one read of the key folders; each check
// holds the set it was given, so that reading them again while other threads check frees
// nothing under them.
class OwnKeySealer : public container::ChainSealer {
public:
    // No private key: signs nothing, still checks.
    OwnKeySealer() = default;
    explicit OwnKeySealer(platform::PKey private_key);
    OwnKeySealer(const OwnKeySealer&) = delete;
    OwnKeySealer& operator=(const OwnKeySealer&) = delete;

    // Signs from now on with `private_key`.
    void use_private_key(platform::PKey private_key);
    // The keys that check are read again at the next check (a key may have been trusted since).
    void forget_known_keys();
    bool can_sign() const { return private_key_.has_value(); }

    QString signer() const override { return fingerprint_; }
    std::optional<Signature> sign(QByteArrayView message) const override;
    Check check(QByteArrayView message, const Signature& signature) const override;

private:
    struct KnownKey {
        platform::PKey key;
        Signer who;
        QString label;
    };
    using KnownKeys = std::map<QString, KnownKey>;
    std::shared_ptr<const KnownKeys> known_keys() const;

    std::optional<platform::PKey> private_key_;
    QString fingerprint_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const KnownKeys> known_;
};

// Makes `sealer` ready for one operation: the keys that check read afresh, and the own private
// key loaded through `ctx` when it is not loaded yet and can be. Shows nothing and fails on
// nothing: without the key (no key pair, no master password registered) blocks are sealed by
// the password alone. Call it on the thread that owns `ctx`, before the work starts.
void prepare_sealer(platform::Context& ctx, OwnKeySealer& sealer);

// The fingerprint a sealer names a key by: SHA-256 (hex) of its PEM export form.
QString sealing_fingerprint(EVP_PKEY* key);

}  // namespace kessvane::keys
