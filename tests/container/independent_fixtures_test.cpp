// Containers written by an independent implementation (see tests/data/independent/README.md).
#include <QFile>

#include "container/verify_blockchain.h"
#include "container_fixture.h"
#include "platform/crypto.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;
using namespace kessvane::test;

// Decrypts and verifies copies of ready-made containers and compares the results with digests,
// sizes, chain lengths and message texts written into the tests. Each test first copies its
// fixture into the test's own folder, because decrypting a .vqel container also rewrites it with a
// longer chain. The password and verification prompts are scripted, and the helpers check that the
// script was used up after each run.
class IndependentFixtures : public ContainerTest {
protected:
    void SetUp() override { set_delete_mode("none"); }

    QString copy_of(const char* name) {
        const QString to = env.path(QString::fromUtf8(name));
        write_bytes(to, read_bytes(fixture_path(QString::fromUtf8(name))));
        return to;
    }
    // Returns the text of the one box shown, or a null string when there were none or several, so
    // a missing or extra box fails the caller's comparison. The boxes are collected before the
    // prompts are reset.
    QString verdict(const QString& path) {
        prompts.file(path);
        verify_blockchain(ctx);
        std::vector<QString> shown = boxes();
        prompts.expect_drained_and_reset();
        return shown.size() == 1 ? shown[0] : QString();
    }
};

TEST_F(IndependentFixtures, DecryptToTheStatedPlaintext) {
    struct Fixture {
        const char* name;
        QString password;
        const char* sha256;
        qsizetype size;
        std::size_t blocks_after;  // chain length once decrypted (a WAV is not written back)
    };
    const Fixture fixtures[] = {
        {"greeting.txt.vqel", QStringLiteral("correct horse"),
         "d8d1080a6d07358911c77258662b88b3ed2189c3b9e976565bb6d2a1e50ed159", 900, 3},
        {"tampered.txt.vqel", QStringLiteral("correct horse"),
         "d8d1080a6d07358911c77258662b88b3ed2189c3b9e976565bb6d2a1e50ed159", 900, 3},
        {"legacy.txt.vqel", QStringLiteral("café crème"),
         "fd317e25203a185ea53205f6f08d98fd1a5432d6926f840dede065a1322d2839", 14, 1},
        {"tones.bin.vqelwav", QStringLiteral("wav pw"),
         "10fc3c51a152e90e5b90319b601d92ccf37290ef53c35ff92507687d8a911a08", 2048, 1},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const QString container = copy_of(f.name);
        // The wrong password goes first on the same copy, so the later checks also show that a
        // failed try neither spoils the container nor adds a block.
        EXPECT_EQ(decrypt_file(container, QStringLiteral("wrong")), DecryptStatus::Retry);
        prompts.expect_drained_and_reset();
        EXPECT_EQ(decrypt_file(container, f.password), DecryptStatus::Done);
        prompts.expect_drained_and_reset();

        QString output = container;
        // The longer suffix must go first: replacing .vqel first would turn tones.bin.vqelwav into
        // tones.bin_decryptedwav.
        output.replace(QStringLiteral(".vqelwav"), QStringLiteral("_decrypted"))
            .replace(QStringLiteral(".vqel"), QStringLiteral("_decrypted"));
        const QByteArray plain = read_bytes(output);
        EXPECT_EQ(plain.size(), f.size);
        EXPECT_EQ(sha256_hex(plain), QString::fromLatin1(f.sha256));

        if (container.endsWith(u".vqel")) {
            const Blockchain chain = chain_of(container);
            // Must stop the test on a mismatch, since back() on an empty chain is undefined. For
            // legacy.txt.vqel the expected single block is the Decrypt one itself.
            ASSERT_EQ(chain.chain.size(), f.blocks_after);
            EXPECT_EQ(chain.chain.back().operation_type, QStringLiteral("Decrypt"));
        } else {
            EXPECT_EQ(read_bytes(container), read_bytes(fixture_path(QString::fromUtf8(f.name))));
        }
    }
}

TEST_F(IndependentFixtures, ChainVerdicts) {
    EXPECT_EQ(verdict(copy_of("greeting.txt.vqel")),
              QStringLiteral("info|確認|ブロックチェーンは整合しています。"));
    // The same file decrypts to the right plaintext above: a broken chain is reported here but
    // does not block access to the content.
    EXPECT_EQ(verdict(copy_of("tampered.txt.vqel")),
              QStringLiteral("error|エラー|ブロックチェーンに不整合があります。"));
    EXPECT_EQ(verdict(copy_of("legacy.txt.vqel")),
              QStringLiteral("info|確認|ブロックチェーンは整合しています。"));
    EXPECT_EQ(verdict(copy_of("tones.bin.vqelwav")),
              QStringLiteral("info|確認|ブロックチェーンは整合しています。"));
}

TEST_F(IndependentFixtures, ReadingAndWritingBackKeepsTheirChainText) {
    // Their chain text is what our writer produces: parse and write give the same bytes.
    const QString container = copy_of("greeting.txt.vqel");
    const QByteArray payload = payload_of(container);
    const QByteArray text = payload.mid(find_blockchain_header(payload) + BLOCKCHAIN_HEADER_SIZE);
    // Compared as bytes, so a change in key order, spacing or escaping fails even if the JSON
    // means the same.
    EXPECT_EQ(chain_of_payload(payload).to_json().toUtf8(), text);
}
