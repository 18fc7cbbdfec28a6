// The chain sealer of this installation: PSS signatures by the own key that openssl accepts,
// and the verdict on a block signed by the own key, a trusted key, an unknown key, or altered.
#include "keys/own_key_sealer.h"

#include "keys/key_decryptor.h"
#include "keys/key_store.h"
#include "keys/trusted_keys.h"
#include "keys_test_support.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::keys;
using namespace kessvane::test;
using Signer = kessvane::container::ChainSealer::Signer;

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

TEST(OwnKeySealer, SignsWithTheOwnKeyAndNamesWhoSignedWhat) {
    Installation inst;
    OwnKeySealer sealer(load_private_key(inst.ctx));
    const std::optional<OwnKeySealer::Signature> own = sealer.sign(MESSAGE);
    ASSERT_TRUE(own);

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
    const OwnKeySealer::Signature hers{
        sealing_fingerprint(parse_rsa_pem(read_bytes(alice.spki_pem)).key.get()),
        openssl_pss_signature(tools.path(), alice.private_pem, MESSAGE)};
    EXPECT_EQ(sealer.check(MESSAGE, hers).signer, Signer::Unknown);
    ASSERT_TRUE(import_public_key_from_path(inst.ctx, alice.spki_pem));
    const QString label = list_trusted_keys().at(0).label;
    // The keys that check are read once; an operation that starts later reads them again.
    EXPECT_EQ(sealer.check(MESSAGE, hers).signer, Signer::Unknown);
    sealer.forget_known_keys();

    const struct {
        const char* what;
        QByteArray message;
        OwnKeySealer::Signature signature;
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
        const OwnKeySealer::Check check = sealer.check(c.message, c.signature);
        EXPECT_EQ(check.signer, c.signer) << c.what;
        EXPECT_EQ(check.label, c.label) << c.what;
    }

    // Without the private key loaded nothing is signed, and checks still answer.
    const OwnKeySealer keyless;
    EXPECT_FALSE(keyless.sign(MESSAGE));
    EXPECT_EQ(keyless.check(MESSAGE, *own).signer, Signer::Own);
}

// Workers check seals while the run's thread reads the keys again (a file worked on alone in a
// run working ahead): every check still finds the own key, and none reads freed keys (the
// sanitizer run would stop at the first).
TEST(OwnKeySealer, ChecksGoOnWhileTheKeysAreReadAgain) {
    Installation inst;
    OwnKeySealer sealer(load_private_key(inst.ctx));
    const std::optional<OwnKeySealer::Signature> own = sealer.sign(MESSAGE);
    ASSERT_TRUE(own);
    std::atomic<bool> stop{false};
    std::atomic<int> checks{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i) {
        workers.emplace_back([&] {
            while (!stop) {
                if (sealer.check(MESSAGE, *own).signer != Signer::Own) ++wrong;
                ++checks;
            }
        });
    }
    for (int i = 0; i < 300 || checks < 300; ++i) {
        prepare_sealer(inst.ctx, sealer);
        std::this_thread::yield();
    }
    stop = true;
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
