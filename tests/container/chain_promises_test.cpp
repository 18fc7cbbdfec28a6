// What a decryption does with a chain that is not simply extended: a chain spliced from another
// ciphertext, a chain that cannot be read or has no room left, a container that cannot be
// written back; and the memo limit that keeps a chain readable.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "container/chain_seal.h"
#include "container/container_check.h"
#include "container/container_core.h"
#include "container/container_reader.h"
#include "container/wavencode.h"
#include "container_fixture.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/work.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;
using namespace kessvane::test;

namespace {

const QString PASSWORD = QStringLiteral("s3cret pass");

QString done_box(const QString& output) {
    return QStringLiteral("info|完了|復号化完了:\n") + output;
}

QByteArray part_of(const QByteArray& payload) {
    return payload.left(find_blockchain_header(payload));
}

}  // namespace

class ChainPromises : public ContainerTest {
protected:
    void SetUp() override { set_delete_mode("none"); }

    // A fresh .vqel of `plain` under `name`, with the returned path.
    QString sealed(const QString& name, const QByteArray& plain, const QString& memo = {}) {
        const QString source = make_file(name, plain);
        return encrypt_container({source, password_bytes(PASSWORD), memo}, Work()).path;
    }
    QString output_of(const QString& vqel) { return decrypted_output_path(vqel); }
};

TEST_F(ChainPromises, AChainSplicedOverAnotherCiphertextIsNeverExtended) {
    // v2 of a contract, with its history, and v1 under the same password: v1's encrypted part
    // put under v2's chain must not pass for v2 anywhere.
    const QString v1 = sealed(QStringLiteral("v1.txt"), "contract, first version");
    const QString v2 = sealed(QStringLiteral("contract.txt"), "contract, second version");
    ASSERT_EQ(decrypt_container(v2, PASSWORD.toLatin1(), QStringLiteral("read"), Work()).chain,
              ChainUpdate::Extended);
    const QByteArray v2_payload = payload_of(v2);
    write_bytes(v2, xz_compress(part_of(payload_of(v1)) +
                                v2_payload.sliced(find_blockchain_header(v2_payload))));
    const QByteArray spliced = read_bytes(v2);

    EXPECT_EQ(decrypt_file(v2, PASSWORD), DecryptStatus::Done);
    // The content opens (the password is right) but the history is not this content's.
    EXPECT_EQ(read_bytes(output_of(v2)), "contract, first version");
    const std::vector<QString> shown = boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], done_box(output_of(v2)));
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral(
        "warning|警告|このファイルのブロックチェーンは、いまの暗号文の記録ではありません。")))
        << shown[1].toStdString();
    prompts.expect_drained_and_reset();
    EXPECT_EQ(read_bytes(v2), spliced);

    EXPECT_FALSE(read_container_record(v2, Work()).chain_is_its_own());
    EXPECT_EQ(check_container(v2, nullptr, Work()).verdict, CheckVerdict::ChainForeign);
    // The untouched original is its own.
    EXPECT_TRUE(read_container_record(v1, Work()).chain_is_its_own());
    EXPECT_EQ(check_container(v1, nullptr, Work()).verdict, CheckVerdict::Healthy);
}

TEST_F(ChainPromises, WhichBlocksMustNameTheCiphertext) {
    auto block = [](const char* op, const char* digest) {
        return Block(QString::fromLatin1(digest), {}, QString::fromLatin1(op),
                     QString::fromLatin1(digest), QStringLiteral("u"), {});
    };
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        bool own;
    };
    const Case cases[] = {
        {"empty: records nothing", {}, true},
        {"encrypted, decrypted", {block("Encrypt", "c"), block("Decrypt", "c")}, true},
        {"re-encrypted: older blocks name the old ciphertext",
         {block("Encrypt", "old"), block("Decrypt", "old"), block("Encrypt", "c")},
         true},
        {"last encryption names another", {block("Encrypt", "c"), block("Encrypt", "x")}, false},
        {"a later decryption names another",
         {block("Encrypt", "c"), block("Decrypt", "c"), block("Decrypt", "x")},
         false},
        {"decryptions only", {block("Decrypt", "c"), block("Decrypt", "c")}, true},
        {"decryptions only, one other", {block("Decrypt", "x"), block("Decrypt", "c")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Blockchain chain;
        for (const Block& b : c.blocks) chain.add_block(b);
        EXPECT_EQ(chain_records_ciphertext(chain, QStringLiteral("c")), c.own);
    }
    // data and file_hash must both name it.
    Blockchain half;
    half.add_block(Block(QStringLiteral("c"), {}, QStringLiteral("Encrypt"), QStringLiteral("x"),
                         QStringLiteral("u"), {}));
    EXPECT_FALSE(chain_records_ciphertext(half, QStringLiteral("c")));
}

TEST_F(ChainPromises, AChainThatCannotBeReadStillLetsTheOwnerOpenTheContent) {
    const QByteArray plain = "still mine";
    const QString vqel = sealed(QStringLiteral("mine.txt"), plain);
    const QByteArray part = part_of(payload_of(vqel));
    const QByteArray marker(BLOCKCHAIN_HEADER, BLOCKCHAIN_HEADER_SIZE);
    const struct {
        const char* name;
        QByteArray chain_text;
    } cases[] = {
        {"not JSON", "[{\"timestamp\": "},
        {"not UTF-8", "[\"\xc3\x28\"]"},
        {"not an array", "{}"},
        {"over the size cap", "[" + QByteArray(MAX_CHAIN_TEXT_BYTES, ' ') + "]"},
        {"cut short in the chain", {}},
    };
    // And a file cut short in its chain: the part before it is whole and authenticates.
    const QByteArray good = read_bytes(vqel);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(vqel, xz_compress(part + marker + c.chain_text));
        if (c.chain_text.isEmpty()) write_bytes(vqel, good.chopped(30));
        const QByteArray before = read_bytes(vqel);
        QFile::remove(output_of(vqel));

        // A wrong password is still told as one.
        EXPECT_EQ(decrypt_container(vqel, "wrong", {}, Work()).outcome,
                  DecryptOutcome::WrongPassword);
        EXPECT_FALSE(QFileInfo::exists(output_of(vqel)));

        EXPECT_EQ(decrypt_file(vqel, PASSWORD), DecryptStatus::Done);
        EXPECT_EQ(read_bytes(output_of(vqel)), plain);
        EXPECT_EQ(read_bytes(vqel), before);
        const std::vector<QString> shown = boxes();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0], done_box(output_of(vqel)));
        EXPECT_TRUE(shown[1].startsWith(QStringLiteral(
            "warning|警告|ブロックチェーンを読み込めないため、履歴には追記していません")))
            << shown[1].toStdString();
        prompts.expect_drained_and_reset();
    }
}

TEST_F(ChainPromises, NoChainIsWrittenThatItsReaderWouldRefuse) {
    const QString source = make_file(QStringLiteral("full.txt"), "full history");
    const QString vqel = encrypt_container({source, password_bytes(PASSWORD), {}}, Work()).path;
    const QByteArray payload = payload_of(vqel);
    // The chain as it is, with one memo that leaves room for less than one more block.
    Blockchain chain = chain_of_payload(payload);
    const qsizetype room = MAX_CHAIN_TEXT_BYTES - chain.to_json().size();
    chain.chain[0].memo = QString(room - 200, u'm');
    chain.chain[0].hash = chain.chain[0].calculate_hash();
    // Sealed again as its writer would, so that the history verifies and is carried over.
    ChainSealing(chain, derive_key(PASSWORD.toLatin1(), part_of(payload).first(SALT_SIZE)),
                 nullptr)
        .seal_last(chain);
    ASSERT_TRUE(chain_fits(chain));
    write_container(vqel, {part_of(payload)}, chain, ContainerForm::Xz);
    const QByteArray before = read_bytes(vqel);

    const DecryptResult opened = decrypt_container(vqel, PASSWORD.toLatin1(), {}, Work());
    EXPECT_EQ(opened.outcome, DecryptOutcome::Decrypted);
    EXPECT_EQ(opened.chain, ChainUpdate::Full);
    EXPECT_EQ(read_bytes(opened.output), "full history");
    EXPECT_EQ(read_bytes(vqel), before);

    // Encrypting again would carry the chain over: refused before anything is written.
    try {
        encrypt_container({source, password_bytes(PASSWORD), {}}, Work());
        ADD_FAILURE() << "a chain over the cap was written";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("上限"))) << e.message().toStdString();
    }
    EXPECT_EQ(read_bytes(vqel), before);
}

TEST_F(ChainPromises, TheMemoLimitIsCheckedBeforeAnyWork) {
    // Counted in characters: a character beyond U+FFFF counts once.
    const QString at_limit = QString(MAX_MEMO_CHARS - 1, u'あ') + QString::fromUcs4(U"😀", 1);
    const QString over = at_limit + u'x';
    EXPECT_TRUE(memo_fits(at_limit));
    EXPECT_FALSE(memo_fits(over));

    const QString vqel = sealed(QStringLiteral("memo.txt"), "memo", at_limit);
    EXPECT_EQ(chain_of(vqel).chain.back().memo, at_limit);
    const QByteArray before = read_bytes(vqel);

    // The window refuses before any dialog; the core refuses whoever calls it.
    const QString too_long = QStringLiteral("error|エラー|") + memo_too_long_text();
    encrypt(ctx, PASSWORD, over, ContainerForm::Xz);
    EXPECT_EQ(boxes(), std::vector<QString>{too_long});
    prompts.expect_drained_and_reset();
    EXPECT_EQ(decrypt_file(vqel, PASSWORD, over), DecryptStatus::Retry);
    EXPECT_EQ(boxes(), std::vector<QString>{too_long});
    prompts.expect_drained_and_reset();
    EXPECT_THROW(decrypt_container(vqel, PASSWORD.toLatin1(), over, Work()), Error);
    EXPECT_THROW(
        encrypt_container({env.path(QStringLiteral("memo.txt")), password_bytes(PASSWORD), over},
                          Work()),
        Error);
    EXPECT_EQ(read_bytes(vqel), before);
    EXPECT_FALSE(QFileInfo::exists(output_of(vqel)));
}

TEST_F(ChainPromises, AContainerReachedThroughALinkIsWrittenBackWhereItIs) {
    QDir().mkpath(env.path(QStringLiteral("real")));
    const QString real = sealed(QStringLiteral("real/t.txt"), "behind a link");
    const QString link = env.path(QStringLiteral("link.vqel"));
    ASSERT_TRUE(QFile::link(real, link));

    const DecryptResult r = decrypt_container(link, PASSWORD.toLatin1(), {}, Work());
    EXPECT_EQ(r.outcome, DecryptOutcome::Decrypted);
    EXPECT_EQ(r.chain, ChainUpdate::Extended);
    EXPECT_EQ(r.output, env.path(QStringLiteral("link_decrypted")));
    EXPECT_EQ(read_bytes(r.output), "behind a link");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), real);
    ASSERT_EQ(chain_of(real).chain.size(), 2u);
    EXPECT_EQ(chain_of(real).chain.back().operation_type, u"Decrypt");
}

TEST_F(ChainPromises, AContainerThatCannotBeWrittenBackStillGivesItsPlaintext) {
    // The container lies on a medium that cannot be written; the plaintext goes next to the
    // link that leads there, in a folder that can.
    const QString medium = env.path(QStringLiteral("medium"));
    QDir().mkpath(medium);
    const bool root = ::geteuid() == 0;
    if (root &&
        ::mount("tmpfs", QFile::encodeName(medium).constData(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "no tmpfs mount allowed here";
    }
    struct Unmount {
        QByteArray at;
        bool mounted;
        ~Unmount() {
            if (mounted) ::umount(at.constData());
        }
    } unmount{QFile::encodeName(medium), root};
    const QString real = sealed(QStringLiteral("medium/t.txt"), "read-only medium");
    if (root) {
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(medium).constData(), "tmpfs",
                          MS_REMOUNT | MS_RDONLY, nullptr),
                  0);
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(medium).constData(), 0555), 0);
    }
    const QByteArray before = read_bytes(real);
    const QString link = env.path(QStringLiteral("t.vqel"));
    ASSERT_TRUE(QFile::link(real, link));

    const DecryptResult r = decrypt_container(link, PASSWORD.toLatin1(), {}, Work());
    EXPECT_EQ(r.outcome, DecryptOutcome::Decrypted);
    EXPECT_EQ(r.chain, ChainUpdate::WriteBackFailed);
    EXPECT_FALSE(r.chain_reason.isEmpty());
    EXPECT_EQ(read_bytes(r.output), "read-only medium");
    EXPECT_EQ(read_bytes(real), before);

    // The window tells it as the failure it is, naming the plaintext written.
    try {
        report_decrypted(ctx, link, r);
        ADD_FAILURE() << "a failed write-back was reported as success";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("復号したファイルは書き出しました:\n") +
                                           QDir::toNativeSeparators(r.output)))
            << e.message().toStdString();
    }
    EXPECT_TRUE(boxes().empty());
    if (!root) ::chmod(QFile::encodeName(medium).constData(), 0755);
}

TEST_F(ChainPromises, UpperCaseSuffixesAreTheLowerCaseOnes) {
    const QString lower = sealed(QStringLiteral("case.txt"), "case");
    const QString upper = env.path(QStringLiteral("CASE.TXT.VQEL"));
    ASSERT_TRUE(QFile::rename(lower, upper));
    const DecryptResult r = decrypt_container(upper, PASSWORD.toLatin1(), {}, Work());
    EXPECT_EQ(r.outcome, DecryptOutcome::Decrypted);
    EXPECT_EQ(r.output, env.path(QStringLiteral("CASE.TXT_decrypted")));

    // The WAV form is read as WAV whatever the case of its suffix.
    const QString wav = encrypt_container({env.path(QStringLiteral("case.txt")),
                                           password_bytes(PASSWORD),
                                           {},
                                           ContainerForm::Wav},
                                          Work())
                            .path;
    const QString wav_upper = env.path(QStringLiteral("SONG.VQELWAV"));
    ASSERT_TRUE(QFile::rename(wav, wav_upper));
    const DecryptResult w = decrypt_container(wav_upper, PASSWORD.toLatin1(), {}, Work());
    EXPECT_EQ(w.outcome, DecryptOutcome::Decrypted);
    EXPECT_EQ(w.chain, ChainUpdate::NotKept);
    EXPECT_EQ(read_bytes(env.path(QStringLiteral("SONG_decrypted"))), "case");
}
