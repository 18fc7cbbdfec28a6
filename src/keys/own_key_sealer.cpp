/*
 * Signs messages with the owner's RSA key and tells who signed a given one. prepare_sealer comes
 * first: it drops the cached key set and tries to load the private key, without which sign()
 * returns nothing. check() uses the signature's fingerprint to look up a key in the set that
 * known_keys() builds on demand, then verifies against that key. The mutex guards this set only,
 * so the private key has to be handed in before other threads use the sealer.
 */
#include "keys/own_key_sealer.h"

#include <QFileInfo>

#include "keys/key_decryptor.h"
#include "keys/key_pem.h"
#include "keys/rsa_key.h"
#include "keys/signature_core.h"
#include "keys/trusted_keys.h"
#include "platform/crypto.h"

namespace kessvane::keys {

namespace {

QByteArray digest_of(QByteArrayView message) {
    return platform::sha256(QByteArray(message.data(), message.size()));
}

// The key behind a PEM text; nothing for bytes that are no fit RSA key.
std::optional<platform::PKey> fit_key(const QByteArray& pem) {
    try {
        ParsedRsaKey parsed = parse_rsa_pem(pem);
        if (public_key_flaw(parsed.key.get())) return std::nullopt;
        return std::move(parsed.key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

QString sealing_fingerprint(EVP_PKEY* key) {
    return platform::sha256_hex(public_key_pem(key));
}

OwnKeySealer::OwnKeySealer(platform::PKey private_key) {
    use_private_key(std::move(private_key));
}

void OwnKeySealer::use_private_key(platform::PKey private_key) {
    // Taken before the move below empties `private_key`. Only the public half enters the hash, so
    // the result equals the fingerprint computed from the matching public.pem.
    fingerprint_ = sealing_fingerprint(private_key.get());
    private_key_ = std::move(private_key);
}

void OwnKeySealer::forget_known_keys() {
    std::lock_guard lock(mutex_);
    known_.reset();
}

void prepare_sealer(platform::Context& ctx, OwnKeySealer& sealer) {
    sealer.forget_known_keys();
    if (sealer.can_sign()) return;
    try {
        sealer.use_private_key(load_private_key(ctx));
    } catch (const std::exception&) {
        // No key to sign with: the seal is the password's alone.
    }
}

std::optional<container::ChainSealer::Signature> OwnKeySealer::sign(QByteArrayView message) const {
    if (!private_key_) return std::nullopt;
    return Signature{fingerprint_,
                     rsa_sign_sha256(private_key_->get(), digest_of(message), RsaSignature::Pss)};
}

std::shared_ptr<const OwnKeySealer::KnownKeys> OwnKeySealer::known_keys() const {
    // Held through the reading too, so that threads making their first check together wait for one
    // set instead of each reading the folders.
    std::lock_guard lock(mutex_);
    if (known_) return known_;
    auto keys = std::make_shared<KnownKeys>();
    // The own key first: a trusted copy of it is still the own key.
    if (const std::optional<QByteArray> own = own_public_key_bytes()) {
        if (std::optional<platform::PKey> key = fit_key(*own)) {
            QString fingerprint = sealing_fingerprint(key->get());
            keys->emplace(std::move(fingerprint), KnownKey{std::move(*key), Signer::Own, {}});
        }
    }
    _iter_trusted_public_keys_bytes([&](const QString& path, const QByteArray& bytes) {
        if (std::optional<platform::PKey> key = fit_key(bytes)) {
            QString fingerprint = sealing_fingerprint(key->get());
            // emplace keeps an entry already there, so a trusted copy of the own key does not turn
            // its signer from Own into Trusted.
            keys->emplace(std::move(fingerprint),
                          KnownKey{std::move(*key), Signer::Trusted,
                                   trusted_label(QFileInfo(path).fileName())});
        }
        return true;
    });
    known_ = std::move(keys);
    return known_;
}

container::ChainSealer::Check OwnKeySealer::check(QByteArrayView message,
                                                  const Signature& signature) const {
    const std::shared_ptr<const KnownKeys> keys = known_keys();
    const auto it = keys->find(signature.key_fingerprint);
    // The fingerprint only picks the key to try. One that is not in the set gives Unknown; a
    // signature that fails under the key it names gives Broken.
    if (it == keys->end()) return {Signer::Unknown, QString()};
    if (!rsa_verify_sha256(it->second.key.get(), digest_of(message), signature.bytes,
                           RsaSignature::Pss))
        return {Signer::Broken, it->second.label};
    return {it->second.who, it->second.label};
}

}  // namespace kessvane::keys
