// Reading a container back without writing anything: the check of every layer, and the
// read-back that must pass before an encryption may dispose of its source.
#include "container/container_check.h"

#include <QFile>
#include <QTemporaryDir>

#include "container/container_core.h"
#include "container/container_internal.h"
#include "container/wavencode.h"
#include "container_fixture.h"
#include "platform/crypto.h"
#include "platform/work.h"
#include "storage/file_disposal.h"
#include "support/source_races.h"
#include "support/test_env.h"
#include "support/whole_buffer_wav.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;
using namespace kessvane::test;

namespace {

const QString PASSWORD = QStringLiteral("s3cret pass");
// The plaintext repeats one byte, but the layers wrap its ciphertext, which does not compress. A
// container therefore stays at least about this large, and the middle of the file falls well
// inside the encrypted part.
const QByteArray PLAIN(300000, 'p');

// The suffix includes its dot, so appending it to a source path gives the path of that source's
// container.
QString form(bool wav) {
    return wav ? QStringLiteral(".vqelwav") : QStringLiteral(".vqel");
}

// Takes off only the outer layer, so the salt, nonce, ciphertext, tag and chain come back as
// stored. It handles both forms, while the fixture's static member of the same name reads xz only
// and hides this one inside the test class.
QByteArray payload_of(const QString& path, bool wav) {
    return wav ? wav_bytes_to_binary(read_bytes(path)) : xz_decompress(read_bytes(path));
}

// Writes the container again, well formed, with its encrypted part changed by `edit`.
void rewrite_part(const QString& path, bool wav, const std::function<void(QByteArray&)>& edit) {
    // The chain goes back as it was read, and only the bytes before the marker change. An edit of
    // the ciphertext therefore leaves the digest recorded in the chain behind, while an edit of
    // the salt or tag does not.
    const QByteArray payload = payload_of(path, wav);
    qsizetype marker = 0;
    const Blockchain chain = chain_of_payload(payload, &marker);
    QByteArray part = payload.left(marker);
    edit(part);
    write_container(path, {part}, chain, form_of(wav));
}

// Flipping the lowest bit makes the byte differ whatever its value was, which writing a fixed
// value would not guarantee.
void flip(QByteArray& bytes, qsizetype at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
}

// Damages done to a committed container, and the verdict each one gets with and without the
// key that sealed it.
struct Damage {
    // A row's `apply` may leave a changed file, a folder or nothing at the path, so whoever runs
    // it has to clean up for all three.
    const char* name;
    std::function<void(const QString& path, bool wav)> apply;
    CheckVerdict without_key;
    CheckVerdict with_key;
};

// Two tests run these rows: one compares both verdicts, the other uses `apply` between commit and
// read-back and looks at `with_key` alone. The lambdas capture nothing, and each takes the
// container as it finds it, so rows do not depend on one another.
const Damage DAMAGES[] = {
    {"a byte flipped in the middle of the file (odd: a WAV sample's high byte)",
     [](const QString& p, bool) {
         QByteArray b = read_bytes(p);
         // The division binds tighter than the OR, which then forces an odd offset: a size of 1000
         // gives 500 | 1 = 501. Samples are two bytes, low byte first, and start at offset 44, so
         // odd offsets hold high bytes.
         flip(b, b.size() / 2 | 1);
         write_bytes(p, b);
     },
     CheckVerdict::Damaged, CheckVerdict::Damaged},
    {"cut short", [](const QString& p, bool) { write_bytes(p, read_bytes(p).chopped(100)); },
     CheckVerdict::Damaged, CheckVerdict::Damaged},
    {"ciphertext changed, layers written anew (the chain no longer records it)",
     [](const QString& p, bool wav) {
         // The offset is the first ciphertext byte. The chain records the SHA-256 of the
         // ciphertext, so the digest already disagrees without a key; with the key the tag fails
         // as well.
         rewrite_part(p, wav, [](QByteArray& part) { flip(part, SALT_SIZE + GCM_NONCE_SIZE); });
     },
     CheckVerdict::ChainForeign, CheckVerdict::NotAuthentic},
    {"encrypted part of another encryption of the same file spliced under this chain",
     [](const QString& p, bool wav) {
         // The second source needs a name of its own, or its container would take the place of the
         // one being damaged.
         const QString other = p + QStringLiteral(".other");
         write_bytes(other, PLAIN);
         const QByteArray older = payload_of(
             encrypt_container({other, password_bytes(PASSWORD), {}, form_of(wav)}, Work()).path,
             wav);
         // The spliced part is whole, with its own salt, nonce and tag. What gives it away is the
         // digest in the chain and the key that sealed the first container. Cutting at the marker
         // drops the second container's own chain.
         rewrite_part(p, wav, [&older](QByteArray& part) {
             part = older.left(find_blockchain_header(older));
         });
     },
     CheckVerdict::ChainForeign, CheckVerdict::NotAuthentic},
    {"tag changed",
     [](const QString& p, bool wav) {
         // The tag ends the encrypted part, so this is its last byte. The ciphertext digest in the
         // chain still matches, which is why the check without a key sees nothing.
         rewrite_part(p, wav, [](QByteArray& part) { flip(part, part.size() - 1); });
     },
     CheckVerdict::Healthy, CheckVerdict::NotAuthentic},
    {"salt changed (the tag does not cover it)",
     [](const QString& p, bool wav) {
         // Decryption derives the key from the stored salt, so the password no longer opens this
         // container, although ciphertext and tag still fit the sealing key. A keyed check has to
         // look at the salt itself to notice.
         rewrite_part(p, wav, [](QByteArray& part) { flip(part, 0); });
     },
     CheckVerdict::Healthy, CheckVerdict::NotAuthentic},
    {"encrypted part shorter than salt, nonce and tag",
     [](const QString& p, bool wav) {
         // An empty source gives a part of exactly SEAL_OVERHEAD bytes, the smallest that is well
         // formed. One byte less is the nearest case that must be refused.
         rewrite_part(p, wav, [](QByteArray& part) { part.truncate(SEAL_OVERHEAD - 1); });
     },
     CheckVerdict::Damaged, CheckVerdict::Damaged},
    {"second chain block edited (the first is not hashed by the chain check)",
     [](const QString& p, bool wav) {
         const QByteArray payload = payload_of(p, wav);
         qsizetype marker = 0;
         Blockchain chain = chain_of_payload(payload, &marker);
         // A fresh container has one block, so a second is needed for an edit that the chain check
         // can see.
         chain.add_block(Block(QStringLiteral("d"), {}, QStringLiteral("Decrypt"),
                               QStringLiteral("d"), QStringLiteral("u"), {}));
         // The edit has to come after the block was added: its stored hash then covers the old
         // memo and no longer fits the new one.
         chain.chain.back().memo = QStringLiteral("edited");
         write_container(p, {QByteArrayView(payload).first(marker)}, chain, form_of(wav));
     },
     CheckVerdict::ChainBroken, CheckVerdict::ChainBroken},
    {"no marker",
     [](const QString& p, bool wav) {
         // Both layers unpack without complaint here. The fault is inside, where nothing marks the
         // end of the encrypted part.
         write_bytes(p, wav ? binary_to_wav_bytes(QByteArray(100, 'x'))
                            : xz_compress(QByteArray(100, 'x')));
     },
     CheckVerdict::Damaged, CheckVerdict::Damaged},
    {"replaced by a folder",
     [](const QString& p, bool) {
         // The file has to go first, since a folder cannot be made at a path that a file holds.
         QFile::remove(p);
         QDir().mkpath(p);
     },
     CheckVerdict::Unreadable, CheckVerdict::Unreadable},
    {"gone", [](const QString& p, bool) { QFile::remove(p); }, CheckVerdict::Unreadable,
     CheckVerdict::Unreadable},
};

class ContainerCheckTest : public ContainerTest {
protected:
    // Calls `encrypt_container` directly, so no dialog, box or disposal takes part and the source
    // stays. The result carries both the container's path and the key that sealed it, which the
    // keyed checks need.
    EncryptedContainer seal(const QString& name, bool wav) {
        const QString source = make_file(name, PLAIN);
        return encrypt_container(
            {source, password_bytes(PASSWORD), QStringLiteral("m"), form_of(wav)}, Work());
    }
    // Writes the whole config.ini anew, so nothing from an earlier round carries over into the
    // next combination of mode and overwrite.
    void set_config(const char* mode, bool secure) {
        write_bytes(QDir(env.app_dir()).filePath(QStringLiteral("config.ini")),
                    QByteArray("[general]\ndelete_mode = ") + mode +
                        "\n[security]\nsecure_delete = " + (secure ? "true" : "false") + "\n");
    }
    void TearDown() override {
        // The hook is not a member of the fixture and would outlive the test, while the tests'
        // lambdas refer to their locals. It has to be cleared before another test commits a
        // container.
        set_after_commit_hook(nullptr);
        ContainerTest::TearDown();
    }
};

}  // namespace

TEST_F(ContainerCheckTest, AFreshContainerPassesWithAndWithoutItsKey) {
    for (bool wav : {false, true}) {
        SCOPED_TRACE(wav);
        const EncryptedContainer c = seal(QStringLiteral("fresh") + form(wav), wav);
        // The cast gives both list entries one pointer type, without which the loop's list could
        // not be deduced. The null pointer stands for a check without a key.
        for (const SealKey* key : {static_cast<const SealKey*>(nullptr), &c.seal}) {
            const ContainerCheck check = check_container(c.path, key, Work());
            EXPECT_TRUE(check.healthy()) << check.reason.toStdString();
            EXPECT_EQ(check.size, QFileInfo(c.path).size());
            ASSERT_TRUE(check.chain);
            ASSERT_EQ(check.chain->chain.size(), 1u);
            EXPECT_EQ(check.chain->chain.back().operation_type, u"Encrypt");
        }
    }
}

TEST_F(ContainerCheckTest, EveryDamageIsFoundAndOnlyTheKeyFindsAChangedSaltOrTag) {
    for (bool wav : {false, true}) {
        for (const Damage& d : DAMAGES) {
            SCOPED_TRACE(std::string(d.name) + (wav ? " (vqelwav)" : " (vqel)"));
            // Each row gets a newly sealed container, because the damage of the row before cannot
            // be undone.
            const EncryptedContainer c = seal(QStringLiteral("d") + form(wav), wav);
            d.apply(c.path, wav);
            // Both checks look at the same damaged file, one after the other, so any difference
            // between the verdicts comes from the key.
            const ContainerCheck without = check_container(c.path, nullptr, Work());
            const ContainerCheck with = check_container(c.path, &c.seal, Work());
            EXPECT_EQ(without.verdict, d.without_key) << without.reason.toStdString();
            EXPECT_EQ(with.verdict, d.with_key) << with.reason.toStdString();
            EXPECT_EQ(with.healthy(), with.reason.isEmpty()) << "a reason for every failure";
            // The damage may have left a folder or a file. The first call clears a folder and does
            // nothing for a file, the second clears a file. The next row needs the name free.
            QDir(c.path).removeRecursively();
            QFile::remove(c.path);
        }
    }
}

TEST_F(ContainerCheckTest, ReadingBackCanBeCancelled) {
    const EncryptedContainer c = seal(QStringLiteral("c.bin"), false);
    // The second argument answers that work is cancelled from the first time it is asked. The
    // container was sealed under a plain Work, so the exception can only come from the check.
    const Work cancelled({}, [] { return true; });
    EXPECT_THROW(check_container(c.path, &c.seal, cancelled), CancelledError);
}

// The container is damaged after it is committed and before it is read back: whatever the
// disposal mode and overwrite setting, the source stays and an error box says why.
TEST_F(ContainerCheckTest, AContainerThatFailsItsReadBackKeepsTheSourceInEveryDisposalMode) {
    for (const char* mode : {"auto", "ask"}) {
        for (bool secure : {false, true}) {
            for (bool wav : {false, true}) {
                for (const Damage& d : DAMAGES) {
                    // A damage that the keyed check cannot see would pass the read-back, and the
                    // expectations below would not hold for it.
                    if (d.with_key == CheckVerdict::Healthy) continue;
                    SCOPED_TRACE(std::string(mode) + (secure ? " secure " : " plain ") +
                                 (wav ? "vqelwav " : "vqel ") + d.name);
                    set_config(mode, secure);
                    const QString source = make_file(QStringLiteral("keep.txt"), PLAIN);
                    const QString container = source + form(wav);
                    int hook_calls = 0;
                    // The hook runs after the commit and before the read-back. It refers to this
                    // round's locals, so every round sets its own.
                    set_after_commit_hook([&](const QString& path) {
                        ++hook_calls;
                        EXPECT_EQ(path, container);
                        d.apply(path, wav);
                    });
                    prompts.file(source);
                    // No answer to a deletion question is queued, in mode "ask" either: the
                    // read-back fails before the user would be asked.
                    EXPECT_EQ(encrypt(ctx, PASSWORD, {}, form_of(wav)), EncryptStatus::NotVerified);
                    EXPECT_EQ(hook_calls, 1);
                    EXPECT_EQ(read_bytes(source), PLAIN);
                    // The boxes are copied before the reset further down, which clears the
                    // recorded calls.
                    const std::vector<QString> shown = boxes();
                    ASSERT_EQ(shown.size(), 1u);
                    EXPECT_TRUE(shown[0].startsWith(QStringLiteral(
                        "error|エラー|書き込んだ暗号化ファイルを検証できませんでした。"
                        "元のファイルは残しました。\n")));
                    // The fixed beginning is 48 characters long, so more than 60 leaves at least
                    // 13 for the reason.
                    EXPECT_GT(shown[0].size(), 60) << "the reason follows";
                    prompts.expect_drained_and_reset();
                    QDir(container).removeRecursively();
                    QFile::remove(container);
                }
            }
        }
    }
}

TEST_F(ContainerCheckTest, AContainerThatPassesLetsTheSourceGoAndNoneNeverReadsItBack) {
    int hook_calls = 0;
    // The hook only counts and leaves the container whole, so its calls show how often a commit
    // led on to a read-back.
    set_after_commit_hook([&](const QString&) { ++hook_calls; });
    for (bool wav : {false, true}) {
        set_config("auto", true);
        const QString source = make_file(QStringLiteral("go.txt"), PLAIN);
        prompts.file(source);
        EXPECT_EQ(encrypt(ctx, PASSWORD, {}, form_of(wav)), EncryptStatus::Done);
        EXPECT_FALSE(QFileInfo::exists(source));
        EXPECT_EQ(boxes(), std::vector<QString>{QStringLiteral("info|完了|暗号化完了:\n") +
                                                shown(source) + form(wav)});
        prompts.expect_drained_and_reset();
    }
    // One call for each form, which the run in mode "none" must not raise.
    EXPECT_EQ(hook_calls, 2);
    set_config("none", false);
    const QString kept = make_file(QStringLiteral("kept.txt"), PLAIN);
    prompts.file(kept);
    EXPECT_EQ(encrypt(ctx, PASSWORD, {}, ContainerForm::Xz), EncryptStatus::Done);
    EXPECT_EQ(hook_calls, 2) << "nothing is disposed of, so nothing is read back";
    EXPECT_EQ(read_bytes(kept), PLAIN);
}

// The source is changed after its container is committed and before it is disposed of: the
// container stays, the source and every other file are left as they are, even with secure
// overwrite on, and an error box says why instead of the completion box.
TEST_F(ContainerCheckTest, ASourceChangedAfterItWasSealedIsKeptWithItsContainer) {
    set_config("auto", true);
    for (const SourceRace& race : source_races()) {
        SCOPED_TRACE(race.name);
        // Each race gets a folder of its own, so files left by one cannot be mistaken for those of
        // the next.
        QTemporaryDir root;
        const RaceFixture f(root.path());
        const QString container = f.source + form(false);
        set_after_commit_hook([&](const QString&) { race.change(f); });
        prompts.file(f.source);
        EXPECT_EQ(encrypt(ctx, PASSWORD, {}, ContainerForm::Xz), EncryptStatus::SourceChanged);
        // A race may move the source elsewhere, so the race itself names the path where its bytes
        // must be found.
        EXPECT_EQ(read_bytes(race.kept(f)), race.kept_bytes);
        EXPECT_EQ(read_bytes(race.untouched(f)), race.untouched_bytes);
        EXPECT_TRUE(QFileInfo(container).isFile());
        // Comparing the whole list also proves that no completion box was shown beside the error.
        EXPECT_EQ(boxes(), std::vector<QString>{QStringLiteral("error|エラー|") + shown(f.source) +
                                                u'\n' + storage::source_changed_text()});
        prompts.expect_drained_and_reset();
    }
}

// Containers built to cost time, memory or disk: the check refuses them as the readers do,
// without a key and in bounded memory.
TEST_F(ContainerCheckTest, HostileContainersAreFoundDamaged) {
    for (const char* name :
         {"chain_of_two_million_blocks.vqel", "chain_text_of_a_gigabyte.vqel",
          "part_of_a_gigabyte_without_marker.vqel", "wav_header_claiming_4gib.vqelwav"}) {
        SCOPED_TRACE(name);
        const QString path = env.path(QString::fromUtf8(name));
        // Works on a copy, so the shared test data stays as it is. A file missing from that data
        // stops the test here instead of turning up as a wrong verdict.
        ASSERT_TRUE(QFile::copy(
            QStringLiteral(KV_TEST_DATA_DIR "/hostile/") + QString::fromUtf8(name), path));
        const ContainerCheck check = check_container(path, nullptr, Work());
        EXPECT_EQ(check.verdict, CheckVerdict::Damaged) << check.reason.toStdString();
        EXPECT_FALSE(check.reason.isEmpty());
    }
}
