/*
 * Supplies the keys that sign chain blocks and those that check them. Keys are matched by the hash
 * of their exported PEM form, so the signer's fingerprint leads the verifier straight to the one
 * key to try. The keyring holds on to the signer once it has loaded, while each verifier rereads
 * the key files.
 */
#include "keys/chain_keys.h"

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
        // A flawed key is dropped just like unparsable bytes, so signatures naming it are reported
        // as Unknown.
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

// The fingerprint is computed from the member, not the moved-from parameter, so private_key_ must
// stay declared before fingerprint_.
OwnKeySigner::OwnKeySigner(platform::PKey private_key)
    : private_key_(std::move(private_key)), fingerprint_(sealing_fingerprint(private_key_.get())) {}

container::ChainSignature OwnKeySigner::sign(QByteArrayView message) const {
    return {fingerprint_,
            rsa_sign_sha256(private_key_.get(), digest_of(message), RsaSignature::Pss)};
}

KnownKeysVerifier::KnownKeysVerifier() {
    // The own key first: a trusted copy of it is still the own key.
    if (const std::optional<QByteArray> own = own_public_key_bytes()) {
        if (std::optional<platform::PKey> key = fit_key(*own)) {
            QString fingerprint = sealing_fingerprint(key->get());
            keys_.emplace(std::move(fingerprint), KnownKey{std::move(*key), Signer::Own, {}});
        }
    }
    _iter_trusted_public_keys_bytes([&](const QString& path, const QByteArray& bytes) {
        if (std::optional<platform::PKey> key = fit_key(bytes)) {
            QString fingerprint = sealing_fingerprint(key->get());
            // emplace keeps an existing entry, so a key met again under another file name retains
            // its first label, and the own key stays Own.
            keys_.emplace(std::move(fingerprint),
                          KnownKey{std::move(*key), Signer::Trusted,
                                   trusted_label(QFileInfo(path).fileName())});
        }
        return true;
    });
}

container::ChainVerifier::Check KnownKeysVerifier::check(
    QByteArrayView message, const container::ChainSignature& signature) const {
    const auto it = keys_.find(signature.key_fingerprint);
    // Without the key nothing can be verified, so this says nothing about whether the signature
    // holds. Broken is kept for a known key whose signature does not match the message.
    if (it == keys_.end()) return {Signer::Unknown, QString()};
    if (!rsa_verify_sha256(it->second.key.get(), digest_of(message), signature.bytes,
                           RsaSignature::Pss))
        return {Signer::Broken, it->second.label};
    return {it->second.who, it->second.label};
}

container::ChainKeys ChainKeyring::prepare(platform::Context& ctx) {
    // A failed load leaves signer_ empty, so the next call tries again, for instance after a
    // master password has been registered.
    if (!signer_) {
        try {
            signer_ = std::make_shared<const OwnKeySigner>(load_private_key(ctx));
        } catch (const std::exception&) {
            // No key to sign with: the seal is the password's alone.
        }
    }
    return {signer_, verifier()};
}

std::shared_ptr<const KnownKeysVerifier> ChainKeyring::verifier() {
    return std::make_shared<const KnownKeysVerifier>();
}

}  // namespace kessvane::keys
