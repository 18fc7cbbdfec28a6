// Seals on the blocks this program appends: every block sealed by the password and, with a key
// at hand, signed; earlier seals kept as they were; the chain still what a reader that knows
// only the eight members validates; each kind of tampering named; the password tags checked by
// a decryption.
#include <QDir>
#include <QFile>
#include <nlohmann/json.hpp>

#include "container/chain_seal.h"
#include "container/container_core.h"
#include "container/container_reader.h"
#include "container_fixture.h"
#include "platform/crypto.h"
#include "platform/work.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;
using namespace kessvane::test;

namespace {

const QByteArray PASSWORD = "seal test pw";

// Signs with an HMAC under its name: enough to tell who signed what, without RSA keys in the
// container's tests (the real signer's RSA-PSS is tested with the keys).
QByteArray mac(const QString& who, QByteArrayView message) {
    const QByteArray key = who.toUtf8();
    return hmac_sha256(reinterpret_cast<const unsigned char*>(key.constData()),
                       static_cast<std::size_t>(key.size()), message);
}

QString fingerprint_of(const QString& name) {
    return sha256_hex(name.toUtf8());
}

class NamedSigner : public ChainSigner {
public:
    explicit NamedSigner(QString name) : name_(std::move(name)) {}
    QString fingerprint() const override { return fingerprint_of(name_); }
    ChainSignature sign(QByteArrayView message) const override {
        return {fingerprint(), mac(name_, message)};
    }

private:
    QString name_;
};

// Knows `own` as the own key and `trusted` as trusted keys.
class NamedVerifier : public ChainVerifier {
public:
    NamedVerifier(QString own, QStringList trusted)
        : own_(std::move(own)), trusted_(std::move(trusted)) {}
    Check check(QByteArrayView message, const ChainSignature& signature) const override {
        for (const QString& who : QStringList{own_} + trusted_) {
            if (who.isEmpty() || fingerprint_of(who) != signature.key_fingerprint) continue;
            if (mac(who, message) != signature.bytes) return {Signer::Broken, who};
            return {who == own_ ? Signer::Own : Signer::Trusted, who};
        }
        return {};
    }

private:
    QString own_;
    QStringList trusted_;
};

// The keys of a user named `name` (empty: one without a key pair) who trusts `trusted`.
ChainKeys named(const QString& name, const QStringList& trusted = {}) {
    ChainKeys keys;
    if (!name.isEmpty()) keys.signer = std::make_shared<const NamedSigner>(name);
    keys.verifier = std::make_shared<const NamedVerifier>(name, trusted);
    return keys;
}

// A reader written from the chain's description alone: the eight members of each element,
// the hash as SHA-256 over the seven fields before it, the links from the second block on.
// Any other member is passed over.
bool independent_reader_validates(const QByteArray& chain_text) {
    const nlohmann::json root = nlohmann::json::parse(chain_text.toStdString());
    if (!root.is_array()) return false;
    std::string previous;
    bool first = true;
    for (const auto& block : root) {
        std::string input;
        for (const char* m : {"timestamp", "data", "previous_hash", "operation_type", "file_hash",
                              "user", "memo"})
            input += block.at(m).get<std::string>();
        const std::string hash = block.at("hash").get<std::string>();
        const QString computed = sha256_hex(QByteArray::fromStdString(input));
        if (!first && (block.at("previous_hash").get<std::string>() != previous ||
                       computed.toStdString() != hash))
            return false;
        previous = hash;
        first = false;
    }
    return true;
}

QByteArray chain_text_of(const QString& vqel) {
    const QByteArray payload = xz_decompress(read_bytes(vqel));
    return payload.sliced(find_blockchain_header(payload) + BLOCKCHAIN_HEADER_SIZE);
}

QStringList seals_of(const Blockchain& chain) {
    QStringList out;
    for (const Block& b : chain.chain) out << b.seal;
    return out;
}

std::vector<SealKind> kinds_of(const SealReport& report) {
    std::vector<SealKind> out;
    for (const BlockSealState& s : report.blocks) out.push_back(s.kind);
    return out;
}

}  // namespace

class ChainSeals : public ContainerTest {
protected:
    void SetUp() override { set_delete_mode("none"); }

    QString sealed(const QString& name, const QByteArray& plain, const ChainKeys& keys,
                   const QByteArray& password = PASSWORD) {
        const QString source = make_file(name, plain);
        return encrypt_container({source, password, {}, ContainerForm::Xz, keys}, Work()).path;
    }
    static DecryptResult opened(const QString& vqel, const ChainKeys& keys,
                                const QByteArray& password = PASSWORD) {
        return decrypt_container(vqel, password, QStringLiteral("read"), Work(), keys);
    }
    static SealReport inspected(const QString& vqel, const ChainKeys& keys) {
        const ContainerRecord record = read_container_record(vqel, Work());
        return inspect_seals(record.chain, record.ciphertext_digest, keys.verifier.get());
    }
};

TEST_F(ChainSeals, EveryBlockIsSealedAndEarlierSealsAreKeptAsTheyWere) {
    const ChainKeys alice = named(QStringLiteral("alice"));
    const ChainKeys keyless = named(QString());
    const QString vqel = sealed(QStringLiteral("a.txt"), "hello", alice);
    ASSERT_EQ(opened(vqel, keyless).chain, ChainUpdate::Extended);
    const QStringList before = seals_of(chain_of(vqel));
    const DecryptResult again = opened(vqel, alice);

    // The second decryption checked both earlier tags, and left both seals as they were.
    ASSERT_TRUE(again.seals);
    EXPECT_EQ(again.seals->tag_failures, 0);
    EXPECT_EQ(again.seals->blocks.at(0).tag, TagCheck::Valid);
    EXPECT_EQ(again.seals->blocks.at(1).tag, TagCheck::Valid);
    const Blockchain chain = chain_of(vqel);
    ASSERT_EQ(chain.chain.size(), 3u);
    EXPECT_EQ(seals_of(chain).mid(0, 2), before);

    const SealReport report = inspected(vqel, alice);
    EXPECT_EQ(report.verdict, SealVerdict::Verified);
    EXPECT_EQ(kinds_of(report),
              (std::vector{SealKind::Own, SealKind::PasswordOnly, SealKind::Own}));
    // The keyless block's tag cannot be checked without the password: it is not verified, yet
    // the verified head covers it through the links.
    EXPECT_FALSE(report.blocks.at(1).verified());
    EXPECT_TRUE(seal_verdict_text(report).contains(QStringLiteral("3 個のうち 2 個")));
    EXPECT_TRUE(report.head_verified());
    // One identity throughout, positions in order.
    for (qsizetype i = 0; i < 3; ++i) {
        const auto seal = ChainSeal::parse(chain.chain[static_cast<std::size_t>(i)].seal);
        ASSERT_TRUE(seal);
        EXPECT_EQ(seal->container_id, report.container_id);
        EXPECT_EQ(seal->position, i);
    }
    // Bob, who trusts Alice's key, names her; a reader with no keys knows no signer.
    const ChainKeys bob = named(QStringLiteral("bob"), {QStringLiteral("alice")});
    EXPECT_EQ(inspected(vqel, bob).blocks.at(0).kind, SealKind::Trusted);
    EXPECT_EQ(inspected(vqel, {}).blocks.at(0).kind, SealKind::UnknownKey);
    EXPECT_EQ(inspected(vqel, {}).verdict, SealVerdict::Unverified);

    // A reader that knows only the eight members validates the sealed chain as before.
    EXPECT_TRUE(independent_reader_validates(chain_text_of(vqel)));
}

TEST_F(ChainSeals, AReEncryptionCarriesTheIdentityAndItsTagsCoverTheEarlierEncryption) {
    const ChainKeys alice = named(QStringLiteral("alice"));
    const QString source = make_file(QStringLiteral("doc.txt"), "version one");
    const QString vqel =
        encrypt_container({source, PASSWORD, {}, ContainerForm::Xz, alice}, Work()).path;
    ASSERT_EQ(opened(vqel, alice).chain, ChainUpdate::Extended);
    const QString identity = chain_identity(chain_of(vqel));
    write_bytes(source, "version two");
    encrypt_container({source, "another pw", {}, ContainerForm::Xz, alice}, Work());

    const Blockchain chain = chain_of(vqel);
    ASSERT_EQ(chain.chain.size(), 3u);
    EXPECT_EQ(chain_identity(chain), identity);
    const DecryptResult result = opened(vqel, alice, "another pw");
    ASSERT_TRUE(result.seals);
    EXPECT_EQ(result.seals->verdict, SealVerdict::Verified);
    EXPECT_EQ(result.seals->blocks.at(0).tag, TagCheck::EarlierEncryption);
    EXPECT_EQ(result.seals->blocks.at(1).tag, TagCheck::EarlierEncryption);
    EXPECT_EQ(result.seals->blocks.at(2).tag, TagCheck::Valid);
}

TEST_F(ChainSeals, AReEncryptionTakesOverOnlyAHistoryItCanVerify) {
    const ChainKeys keyless = named(QString());
    const struct {
        const char* what;
        const char* password;  // of the re-encryption
        bool from_before_seals;
        bool taken;
    } cases[] = {
        {"a password-only history, the same password", "seal test pw", false, true},
        {"a password-only history, another password", "another pw", false, false},
        {"a history from before seals", "correct horse", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = make_file(QStringLiteral("r.txt"), "again");
        const QString vqel = source + QStringLiteral(".vqel");
        QFile::remove(vqel);
        if (c.from_before_seals) {
            ASSERT_TRUE(QFile::copy(fixture_path(QStringLiteral("greeting.txt.vqel")), vqel));
        } else {
            encrypt_container({source, PASSWORD, {}, ContainerForm::Xz, keyless}, Work());
            ASSERT_EQ(opened(vqel, keyless).chain, ChainUpdate::Extended);
        }
        const Blockchain before = chain_of(vqel);
        const EncryptedContainer again =
            encrypt_container({source, c.password, {}, ContainerForm::Xz, keyless}, Work());
        const Blockchain after = chain_of(vqel);
        EXPECT_EQ(again.history_not_taken.isEmpty(), c.taken) << again.history_not_taken.toStdString();
        EXPECT_EQ(after.chain.size(), c.taken ? before.chain.size() + 1 : 1u);
        EXPECT_EQ(chain_identity(after) == chain_identity(before), c.taken);
    }
}

// The window reads the earlier container's history before it encrypts: one it cannot take over
// is not dropped silently. Yes (the default) starts a new history and keeps the earlier
// container as "<name>.vqel.old"; No writes nothing; a name already taken is never overwritten.
TEST_F(ChainSeals, TheWindowAsksBeforeItStartsANewHistoryAndKeepsTheEarlierContainer) {
    const struct {
        const char* what;
        std::optional<bool> answer;  // none: no question is asked
        bool old_there_before;
        bool encrypted;
    } cases[] = {
        {"yes: a new history, the earlier container kept aside", true, false, true},
        {"no: nothing written", false, false, false},
        {"the name to keep it under is taken: refused", std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = make_file(QStringLiteral("w.txt"), "a new version");
        const QString vqel = source + QStringLiteral(".vqel");
        const QString old = vqel + QStringLiteral(".old");
        QFile::remove(vqel);
        QFile::remove(old);
        encrypt_container({source, PASSWORD, {}, ContainerForm::Xz, {}}, Work());
        const QByteArray earlier = read_bytes(vqel);
        if (c.old_there_before) write_bytes(old, "someone else's file");
        const QByteArray old_before = c.old_there_before ? read_bytes(old) : QByteArray();

        // Another password: the earlier password tags do not verify under it.
        prompts.file(source);
        if (c.answer) prompts.yes_no(*c.answer);
        encrypt(ctx, QStringLiteral("another pw"), {}, ContainerForm::Xz);
        const auto question = prompts.of_kind(QStringLiteral("ask_yes_no"));
        ASSERT_EQ(question.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(question[0].default_answer, DefaultAnswer::Yes);
            EXPECT_TRUE(question[0].text.contains(QDir::toNativeSeparators(old)));
        } else {
            EXPECT_EQ(prompts.of_kind(QStringLiteral("error")).size(), 1u);
        }
        if (c.encrypted) {
            EXPECT_EQ(read_bytes(old), earlier);
            EXPECT_EQ(chain_of(vqel).chain.size(), 1u);
            EXPECT_NE(chain_identity(chain_of(vqel)), chain_identity(chain_of(old)));
            const auto warnings = prompts.of_kind(QStringLiteral("warning"));
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_TRUE(warnings[0].text.contains(QStringLiteral("として残しました")));
        } else {
            EXPECT_EQ(read_bytes(vqel), earlier);
            EXPECT_EQ(QFileInfo::exists(old), c.old_there_before);
            if (c.old_there_before) {
                EXPECT_EQ(read_bytes(old), old_before);
            }
        }
        prompts.expect_drained_and_reset();
    }
}

TEST_F(ChainSeals, ContainersFromBeforeSealsAreUnsealedNotBroken) {
    const QString vqel = env.path(QStringLiteral("greeting.txt.vqel"));
    ASSERT_TRUE(QFile::copy(fixture_path(QStringLiteral("greeting.txt.vqel")), vqel));
    const ChainKeys alice = named(QStringLiteral("alice"));
    EXPECT_EQ(inspected(vqel, alice).verdict, SealVerdict::Unsealed);
    EXPECT_TRUE(seal_verdict_text(inspected(vqel, alice)).contains(QStringLiteral("ありません")));

    const DecryptResult result = opened(vqel, alice, "correct horse");
    ASSERT_EQ(result.chain, ChainUpdate::Extended);
    EXPECT_TRUE(chain_update_text(result).isEmpty());
    // The block appended now is sealed; the two before it stay as they were, unsealed.
    const SealReport report = inspected(vqel, alice);
    EXPECT_EQ(kinds_of(report), (std::vector{SealKind::None, SealKind::None, SealKind::Own}));
    EXPECT_EQ(report.verdict, SealVerdict::Verified);
}

TEST_F(ChainSeals, EachKindOfTamperingIsNamed) {
    const ChainKeys alice = named(QStringLiteral("alice"));
    const QString vqel = sealed(QStringLiteral("t.txt"), "history", alice);
    opened(vqel, alice);
    opened(vqel, alice);
    const ContainerRecord record = read_container_record(vqel, Work());
    const Blockchain original = record.chain;
    const QString other_identity = [&] {
        const QString other = sealed(QStringLiteral("o.txt"), "history", alice);
        return chain_identity(chain_of(other));
    }();

    const auto rehashed_from = [](Blockchain chain, std::size_t from) {
        for (std::size_t i = from; i < chain.chain.size(); ++i) {
            if (i > 0) chain.chain[i].previous_hash = chain.chain[i - 1].hash;
            chain.chain[i].hash = chain.chain[i].calculate_hash();
        }
        return chain;
    };
    const auto with_seal = [&](std::size_t at, const std::function<void(ChainSeal&)>& change) {
        Blockchain chain = original;
        auto seal = ChainSeal::parse(chain.chain[at].seal);
        change(*seal);
        chain.chain[at].seal = seal->text();
        return chain;
    };
    const struct {
        const char* what;
        Blockchain chain;
        qsizetype broken_at;
        const char* reason;
    } cases[] = {
        {"a memo rewritten, hashes recomputed",
         [&] {
             Blockchain c = original;
             c.chain[1].memo = QStringLiteral("never read");
             return rehashed_from(c, 1);
         }(),
         1, "署名が一致しません"},
        {"the first block removed",
         [&] {
             Blockchain c = original;
             c.chain.erase(c.chain.begin());
             return c;
         }(),
         0, "これより前のブロックが 1 個削除されています"},
        {"a middle block removed",
         [&] {
             Blockchain c = original;
             c.chain.erase(c.chain.begin() + 1);
             return c;
         }(),
         1, "これより前のブロックが 1 個削除されています"},
        {"two blocks swapped",
         [&] {
             Blockchain c = original;
             std::swap(c.chain[1], c.chain[2]);
             return c;
         }(),
         2, "並べ替えられています"},
        {"a seal of another container",
         with_seal(1, [&](ChainSeal& s) { s.container_id = other_identity; }), 1,
         "別の暗号化ファイルの封印です"},
        {"a seal that is no seal", with_seal(1, [](ChainSeal& s) { s.tag.chop(1); }), 1,
         "封印を読み取れません"},
        // The block hash joins user and memo with nothing between: it stays as it was.
        {"characters moved from the memo into the user",
         [&] {
             Blockchain c = original;
             c.chain[1].user += c.chain[1].memo.left(2);
             c.chain[1].memo = c.chain[1].memo.mid(2);
             EXPECT_EQ(c.chain[1].calculate_hash(), c.chain[1].hash);
             return c;
         }(),
         1, "署名が一致しません"},
        {"a signature by someone else in Alice's name",
         with_seal(2, [](ChainSeal& s) { s.signature[0] = char(s.signature[0] ^ 1); }), 2,
         "署名が一致しません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SealReport report =
            inspect_seals(c.chain, record.ciphertext_digest, alice.verifier.get());
        EXPECT_EQ(report.verdict, SealVerdict::Broken);
        const BlockSealState& state = report.blocks.at(static_cast<std::size_t>(c.broken_at));
        EXPECT_EQ(state.kind, SealKind::Broken);
        EXPECT_TRUE(state.reason.contains(QString::fromUtf8(c.reason))) << state.reason.toStdString();
        EXPECT_FALSE(report.fit_to_extend());
    }

    // The chain over another ciphertext: the blocks of the present ciphertext name another.
    const SealReport spliced =
        inspect_seals(original, sha256_hex("another ciphertext"), alice.verifier.get());
    EXPECT_EQ(spliced.broken, 3);
    EXPECT_TRUE(spliced.blocks.at(2).reason.contains(QStringLiteral("いまの暗号文の記録ではありません")));

    // A seal made without the password shows only to a reader that has it.
    Blockchain forged = original;
    forged.add_block(Block(record.ciphertext_digest, {}, QStringLiteral("Decrypt"),
                           record.ciphertext_digest, QStringLiteral("mallory"), {}));
    ChainSealing(forged, SecureBytes::from("a key that is not the container's 32b"), nullptr)
        .seal_last(forged);
    const SealReport without_key =
        inspect_seals(forged, record.ciphertext_digest, alice.verifier.get());
    EXPECT_EQ(without_key.verdict, SealVerdict::Unverified);
    EXPECT_FALSE(without_key.head_verified());
    EXPECT_TRUE(unverified_seal_text(without_key).contains(QStringLiteral("何も証明しません")));
    const SecureBytes key = SecureBytes::from("not the container's key either, 32");
    const SealReport with_key =
        inspect_seals(forged, record.ciphertext_digest, alice.verifier.get(), &key);
    EXPECT_EQ(with_key.tag_failures, 4);
    EXPECT_EQ(with_key.blocks.at(3).flaw, SealFlaw::Tag);
}

TEST_F(ChainSeals, ADecryptionSaysWhenABlockWasNotAppendedByAPasswordHolder) {
    const ChainKeys alice = named(QStringLiteral("alice"));
    const QString vqel = sealed(QStringLiteral("p.txt"), "secret", alice);
    // Mallory appends a block with a tag under a key of her own, and the container keeps its
    // encrypted part.
    const QByteArray payload = xz_decompress(read_bytes(vqel));
    const qsizetype marker = find_blockchain_header(payload);
    Blockchain chain = chain_of(vqel);
    chain.add_block(Block(chain.chain[0].data, {}, QStringLiteral("Decrypt"),
                          chain.chain[0].data, QStringLiteral("mallory"), QStringLiteral("ok")));
    ChainSealing(chain, SecureBytes::from(QByteArray(32, 'm')), nullptr).seal_last(chain);
    write_bytes(vqel, xz_compress(payload.first(marker) + BLOCKCHAIN_HEADER +
                                  chain.to_json().toUtf8()));

    const QByteArray before = read_bytes(vqel);
    const DecryptResult result = opened(vqel, alice);
    ASSERT_EQ(result.outcome, DecryptOutcome::Decrypted);
    EXPECT_EQ(result.chain, ChainUpdate::Unverified);
    EXPECT_EQ(read_bytes(vqel), before);
    ASSERT_TRUE(result.seals);
    EXPECT_EQ(result.seals->tag_failures, 1);
    EXPECT_EQ(result.seals->blocks.at(1).reason,
              QStringLiteral("パスワードを知る人が付けた封印ではありません"));
    EXPECT_TRUE(chain_update_text(result).contains(
        QStringLiteral("パスワードを知らない人が追記したブロックが 1 個あります")));
}

TEST(ChainSealText, OnlyTheOneSpellingOfASealIsRead) {
    ChainSeal seal;
    seal.container_id = new_container_id();
    seal.position = 7;
    seal.tag = QByteArray(SEAL_TAG_SIZE, 't');
    const QString unsigned_text = seal.text();
    ASSERT_TRUE(ChainSeal::parse(unsigned_text));
    seal.signer = QString(64, u'a');
    seal.signature = "sig";
    const QString signed_text = seal.text();
    const auto round = ChainSeal::parse(signed_text);
    ASSERT_TRUE(round);
    EXPECT_EQ(round->text(), signed_text);

    const QStringList parts = signed_text.split(u'.');
    const auto with = [&](int at, const QString& value) {
        QStringList p = parts;
        p[at] = value;
        return p.join(u'.');
    };
    for (const QString& bad : {
             with(0, QStringLiteral("3")),                    // another format
             with(0, QStringLiteral("02")),                   // a format spelt otherwise
             with(1, parts[1] + QStringLiteral("==")),        // padding
             with(1, parts[1].left(10)),                      // a short identity
             with(2, QStringLiteral("07")),                   // a leading zero
             with(2, QStringLiteral("-1")),                   // no position
             with(3, QString(64, u'A')),                      // upper-case fingerprint
             with(3, QString()),                              // a signature and no signer
             with(4, QString()),                              // a signer and no signature
             with(5, QStringLiteral("dGFn")),                 // a short tag
             signed_text + QStringLiteral(".extra"),          // a seventh part
             QString(),
         })
        EXPECT_FALSE(ChainSeal::parse(bad)) << bad.toStdString();
}
