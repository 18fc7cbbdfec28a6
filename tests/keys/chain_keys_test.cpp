// The chain signer and verifier of this installation: PSS signatures by the own key that openssl
// accepts, and the verdict on a block signed by the own key, a trusted key, an unknown key, or
// altered.
#include "keys/chain_keys.h"

#include <atomic>
#include <thread>
#include <vector>

#include "keys/key_decryptor.h"
#include "keys/key_store.h"
#include "keys/trusted_keys.h"
#include "keys_test_support.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::keys;
using namespace kessvane::test;
using Signer = kessvane::container::ChainVerifier::Signer;
using kessvane::container::ChainSignature;

namespace {

const QByteArray MESSAGE = "block 3 of container 1f2e, hash 9a0b";

// A PSS signature over `message` made by openssl with the key in `key_file`.
QByteArray openssl_pss_signature(const QString& dir, const QString& key_file,
                                 const QByteArray& message) {
    const QString data = QDir(dir).filePath(QStringLiteral("message.bin"));
    write_bytes(data, message);
    return openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"),
                    key_file, QStringLiteral("-sigopt"), QStringLiteral("rsa_padding_mode:pss"),
                    QStringLiteral("-sigopt"), QStringLiteral("rsa_pss_saltlen:32"), data});
}

TEST(ChainKeys, SignsWithTheOwnKeyAndNamesWhoSignedWhat) {
    Installation inst;
    const OwnKeySigner signer(load_private_key(inst.ctx));
    const std::optional<ChainSignature> own = signer.sign(MESSAGE);

    // What openssl reads as RSA-PSS over SHA-256 with the own public key.
    const QString data = inst.file(QStringLiteral("message.bin"));
    const QString sig = inst.file(QStringLiteral("message.sig"));
    write_bytes(data, MESSAGE);
    write_bytes(sig, own->bytes);
    openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-verify"),
             public_key_path(), QStringLiteral("-sigopt"), QStringLiteral("rsa_padding_mode:pss"),
             QStringLiteral("-sigopt"), QStringLiteral("rsa_pss_saltlen:32"),
             QStringLiteral("-signature"), sig, data});

    // Alice's key, once trusted, is named by its label; before, nobody knows it.
    QTemporaryDir tools;
    const OpensslKey alice = make_openssl_key(tools.path(), QStringLiteral("alice"), 2048);
    const ChainSignature hers{
        sealing_fingerprint(parse_rsa_pem(read_bytes(alice.spki_pem)).key.get()),
        openssl_pss_signature(tools.path(), alice.private_pem, MESSAGE)};
    const KnownKeysVerifier before;
    EXPECT_EQ(before.check(MESSAGE, hers).signer, Signer::Unknown);
    ASSERT_TRUE(import_public_key_from_path(inst.ctx, alice.spki_pem));
    const QString label = list_trusted_keys().at(0).label;
    // A verifier knows the keys as they were when it was made; an operation that starts later
    // gets one of its own.
    EXPECT_EQ(before.check(MESSAGE, hers).signer, Signer::Unknown);
    const KnownKeysVerifier verifier;

    const struct {
        const char* what;
        QByteArray message;
        ChainSignature signature;
        Signer signer;
        QString label;
    } cases[] = {
        {"own", MESSAGE, *own, Signer::Own, {}},
        {"own, message altered", MESSAGE + "!", *own, Signer::Broken, {}},
        {"trusted", MESSAGE, hers, Signer::Trusted, label},
        {"trusted, message altered", "another block", hers, Signer::Broken, label},
        {"own signature under alice's name",
         MESSAGE,
         {hers.key_fingerprint, own->bytes},
         Signer::Broken,
         label},
        {"no such key", MESSAGE, {QString(64, u'0'), own->bytes}, Signer::Unknown, {}},
    };
    for (const auto& c : cases) {
        const KnownKeysVerifier::Check check = verifier.check(c.message, c.signature);
        EXPECT_EQ(check.signer, c.signer) << c.what;
        EXPECT_EQ(check.label, c.label) << c.what;
    }

    // The keyring loads the own key once for the session, and gives each operation a verifier
    // of the keys as they are then.
    ChainKeyring keyring;
    const container::ChainKeys first = keyring.prepare(inst.ctx);
    ASSERT_TRUE(first.signer);
    EXPECT_EQ(first.signer->fingerprint(), signer.fingerprint());
    EXPECT_EQ(first.verifier->check(MESSAGE, hers).signer, Signer::Trusted);
    EXPECT_EQ(keyring.prepare(inst.ctx).signer, first.signer);
    EXPECT_NE(keyring.prepare(inst.ctx).verifier, first.verifier);
}

// Workers check seals with the verifier their run was given while the run's thread prepares
// the keys of the next operation: every check still finds the own key, and none reads freed
// keys (the sanitizer run would stop at the first).
TEST(ChainKeys, ChecksGoOnWhileTheNextOperationIsPrepared) {
    Installation inst;
    ChainKeyring keyring;
    const container::ChainKeys keys = keyring.prepare(inst.ctx);
    ASSERT_TRUE(keys.signer);
    const ChainSignature own = keys.signer->sign(MESSAGE);
    std::atomic<bool> stop{false};
    std::atomic<int> checks{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i) {
        workers.emplace_back([&, verifier = keys.verifier] {
            while (!stop) {
                if (verifier->check(MESSAGE, own).signer != Signer::Own) ++wrong;
                ++checks;
            }
        });
    }
    for (int i = 0; i < 100 || checks < 300; ++i) {
        keyring.prepare(inst.ctx);
        std::this_thread::yield();
    }
    stop = true;
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
