#include "keys/own_key_sealer.h"

#include <QFileInfo>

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

// The key behind a PEM text when its fingerprint is `wanted`; nothing for another key, or for
// bytes that are no fit RSA key.
std::optional<platform::PKey> key_with_fingerprint(const QByteArray& pem, const QString& wanted) {
    try {
        ParsedRsaKey parsed = parse_rsa_pem(pem);
        if (public_key_flaw(parsed.key.get())) return std::nullopt;
        if (sealing_fingerprint(parsed.key.get()) != wanted) return std::nullopt;
        return std::move(parsed.key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

container::ChainSealer::Check verdict(EVP_PKEY* key, QByteArrayView message,
                                      const container::ChainSealer::Signature& signature,
                                      container::ChainSealer::Signer who, const QString& label) {
    if (!rsa_verify_sha256(key, digest_of(message), signature.bytes, RsaSignature::Pss))
        return {container::ChainSealer::Signer::Broken, label};
    return {who, label};
}

}  // namespace

QString sealing_fingerprint(EVP_PKEY* key) {
    return platform::sha256_hex(public_key_pem(key));
}

OwnKeySealer::OwnKeySealer(platform::PKey private_key) : private_key_(std::move(private_key)) {}

std::optional<container::ChainSealer::Signature> OwnKeySealer::sign(QByteArrayView message) const {
    if (!private_key_) return std::nullopt;
    return Signature{sealing_fingerprint(private_key_->get()),
                     rsa_sign_sha256(private_key_->get(), digest_of(message), RsaSignature::Pss)};
}

container::ChainSealer::Check OwnKeySealer::check(QByteArrayView message,
                                                  const Signature& signature) const {
    if (const std::optional<QByteArray> own = own_public_key_bytes()) {
        if (std::optional<platform::PKey> key =
                key_with_fingerprint(*own, signature.key_fingerprint))
            return verdict(key->get(), message, signature, Signer::Own, QString());
    }
    std::optional<Check> found;
    _iter_trusted_public_keys_bytes([&](const QString& path, const QByteArray& bytes) {
        std::optional<platform::PKey> key = key_with_fingerprint(bytes, signature.key_fingerprint);
        if (!key) return true;
        found = verdict(key->get(), message, signature, Signer::Trusted,
                        trusted_label(QFileInfo(path).fileName()));
        return false;
    });
    return found.value_or(Check{Signer::Unknown, QString()});
}

}  // namespace kessvane::keys
