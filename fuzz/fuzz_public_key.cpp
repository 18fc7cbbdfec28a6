// Public-key import: PEM text in any of the forms a user may bring (SubjectPublicKeyInfo,
// PKCS#1, a private key by mistake, CR LF line ends), parsed, written in the export form and
// imported into the trusted folder of a private application data folder. A key is imported
// exactly when it is a public RSA key without a flaw (at least 2048 bits, an odd exponent of at
// least 65537, OpenSSL's own check); only the test key accepts the test signature.
#include <QDir>

#include "fuzz_support.h"
#include "keys/key_pem.h"
#include "keys/key_store.h"
#include "keys/rsa_key.h"
#include "keys/rsa_signer.h"
#include "keys/trusted_keys.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "support/memory_store.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::keys;

namespace {

struct Known {
    PKey key = fuzz::test_private_key();
    QByteArray digest = sha256("a file that was signed\n");
    QByteArray signature = rsa_sign_sha256(key.get(), digest);
};

const Known& known() {
    static const Known k;
    return k;
}

// Parses the text; on success checks that its export form reads back as the same public key.
std::optional<ParsedRsaKey> parsed(const QByteArray& pem) {
    std::optional<ParsedRsaKey> p;
    try {
        p = parse_rsa_pem(pem);
    } catch (const InvalidDataError&) {
        return std::nullopt;
    }
    const QByteArray exported = public_key_pem(p->key.get());
    try {
        const ParsedRsaKey again = parse_rsa_pem(exported);
        fuzz::require(!again.is_private, "the export form holds a private part");
        fuzz::require(EVP_PKEY_eq(again.key.get(), p->key.get()) == 1,
                      "the export form holds another key");
        fuzz::require(public_key_pem(again.key.get()) == exported,
                      "the export form is written differently the second time");
    } catch (const InvalidDataError&) {
        fuzz::fail("the export form of a key cannot be read");
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray pem = fuzz::input(data, size).toByteArray();
    const Known& k = known();
    const std::optional<ParsedRsaKey> key = parsed(pem);

    const bool is_test_key = key && EVP_PKEY_eq(key->key.get(), k.key.get()) == 1;
    fuzz::require(verify_digest_with_pubkey_bytes(pem, k.digest, k.signature) == is_test_key,
                  "a key other than the signer's accepts the signature, or the signer's does not");

    const std::optional<KeyFlaw> flaw = key ? public_key_flaw(key->key.get()) : std::nullopt;
    const bool importable = key && !key->is_private && !flaw;
    // OpenSSL's own check of the modulus runs Miller-Rabin with random bases: a junk modulus
    // (one with small factors, say) can pass it once and fail it the next time. Real keys
    // answer the same every time; only that check may disagree between two calls.
    const bool undecided = key && !key->is_private && (!flaw || *flaw == KeyFlaw::Malformed);
    MemoryStore store;
    fuzz::SilentPrompts prompts;
    Context ctx{prompts, store};
    const QString path = fuzz::write_private_file(QStringLiteral("someone.pem"), pem);
    const bool imported = import_public_key_from_path(ctx, path);
    fuzz::require(imported == importable || undecided,
                  "import outcome differs from what the key is");
    const std::vector<TrustedKey> trusted = list_trusted_keys();
    fuzz::require(trusted.size() == (imported ? 1u : 0u), "trusted folder holds the wrong keys");
    if (imported) {
        fuzz::require(trusted[0].fp == _sha256_fp(public_key_pem(key->key.get())),
                      "the trusted key is another key");
    }
    fuzz::clear_private_dir();
    return 0;
}
