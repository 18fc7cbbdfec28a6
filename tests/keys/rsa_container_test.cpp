/*
 * Runs whole files through encryption for an RSA public key and back, with scripted answers in
 * place of the dialogs. A test queues its answers on inst.prompts in the order the questions will
 * come, makes the call, checks the recorded calls, and resets them so that the next step counts
 * from zero. The bytes on disk are then taken apart by fixed offsets: a 4-byte big-endian length
 * L, L bytes of wrapped file key, a 12-byte nonce, the ciphertext and a 16-byte tag. openssl
 * serves as an independent reader of the wrapped key. Failures are judged by the box shown or the
 * exception thrown, and by what is left on disk.
 */
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "keys/key_decryptor.h"
#include "keys/key_store.h"
#include "keys/rqel_file.h"
#include "keys/rsa_decryptor.h"
#include "keys/rsa_encryptor.h"
#include "keys/trusted_keys.h"
#include "keys_test_support.h"
#include "platform/app_paths.h"
#include "platform/crypto.h"
#include "platform/crypto_stream.h"
#include "platform/errors.h"
#include "platform/input_file.h"
#include "platform/work.h"
#include "support/whole_buffer_gcm.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::keys;
using namespace kessvane::test;

namespace {

// The name under which the chooser offers this installation's own public key; it must match the
// product's text exactly.
const QString OWN_KEY = QStringLiteral("自分の公開鍵");

// Google Test builds a new fixture for each test, so key pair, folder and queued answers are never
// carried over from one test to the next.
class RsaContainerTest : public ::testing::Test {
protected:
    // Encrypts `name` holding `bytes` for the chooser entry `choice`; the container's path.
    QString encrypt(const QString& name, const QByteArray& bytes, int choice = 0) {
        // The container lands beside its source, so a second call with the same name writes to the
        // same container path.
        const QString src = inst.file(name);
        write_bytes(src, bytes);
        // The answers are queued in the order they are used: first the file, then the index into
        // the list of keys. Index 0 is the own key as long as its file exists.
        inst.prompts.file(src).item(choice);
        std::optional<QString> out = encrypt_file_with_dialog(inst.ctx);
        // EXPECT rather than ASSERT, because ASSERT can only return from a void function. After a
        // failure the caller gets an empty path and goes on.
        EXPECT_EQ(out, src + QStringLiteral(".rqel"));
        EXPECT_TRUE(inst.prompts.of_kind(QStringLiteral("error")).empty());
        inst.prompts.expect_drained_and_reset();
        return out.value_or(QString());
    }

    // Decrypts a container by path and checks that exactly one error box came, with `title`.
    void expect_refused(const QString& container, const QString& title, const QString& text) {
        // A refusal shown to the user comes back as nullopt, not as an exception. If the output
        // name is already taken, the caller must have queued a yes_no answer before calling this.
        EXPECT_EQ(decrypt_file_with_dialog(inst.ctx, container), std::nullopt);
        const auto errors = inst.prompts.of_kind(QStringLiteral("error"));
        // This ASSERT leaves only the helper, not the test, and guards errors[0] below against an
        // empty list.
        ASSERT_EQ(errors.size(), 1u) << container.toStdString();
        EXPECT_EQ(errors[0].title, title);
        // Only the start of the text is compared, so details that follow the fixed part may
        // differ.
        EXPECT_TRUE(errors[0].text.startsWith(text)) << errors[0].text.toStdString();
        inst.prompts.expect_drained_and_reset();
    }

    Installation inst;
};

// Repeatable content without long runs: 131 is odd, so the low byte goes through all 256 values
// before it repeats. It starts 7, 138, 13 (269 - 256).
QByteArray some_bytes(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>(i * 131 + 7);
    return b;
}

}  // namespace

TEST_F(RsaContainerTest, OwnKeyRoundTripWithLayoutChooserAndInfoLine) {
    const QByteArray original = some_bytes(5000);
    // Queuing the path before the file exists is fine, since nothing looks at it until the
    // encryption call below.
    inst.prompts.file(inst.file(QStringLiteral("報告書 café.pdf"))).item(0);
    write_bytes(inst.file(QStringLiteral("報告書 café.pdf")), original);
    const std::optional<QString> container = encrypt_file_with_dialog(inst.ctx);
    ASSERT_EQ(container, inst.file(QStringLiteral("報告書 café.pdf.rqel")));
    ASSERT_EQ(inst.prompts.calls.size(), 2u);
    EXPECT_EQ(inst.prompts.calls[0].title, QStringLiteral("暗号化するファイルを選択"));
    EXPECT_EQ(inst.prompts.calls[0].text, QString());
    EXPECT_EQ(inst.prompts.calls[1].kind, QStringLiteral("choose_item"));
    EXPECT_EQ(inst.prompts.calls[1].title, QStringLiteral("公開鍵を選択"));
    EXPECT_EQ(inst.prompts.calls[1].text,
              QStringLiteral("暗号化に使用する公開鍵を選択してください"));
    // No trusted key has been added in this installation, so the list holds the own key alone.
    EXPECT_EQ(inst.prompts.calls[1].items, QStringList{OWN_KEY});
    inst.prompts.expect_drained_and_reset();

    const QByteArray data = read_bytes(*container);
    // 288 = 4 (length) + 256 (key wrapped by a 2048-bit RSA key) + 12 (nonce) + 16 (tag). The
    // ciphertext is as long as the plaintext, so nothing else is added.
    ASSERT_EQ(data.size(), original.size() + 288);
    // 0x00000100 is 256, the size of the wrapped key, with the most significant byte first.
    EXPECT_EQ(data.left(4), QByteArray::fromHex("00000100"));
    EXPECT_EQ(read_bytes(inst.file(QStringLiteral("報告書 café.pdf"))),
              original);  // source untouched

    // Decrypting replaces the output name once the user agrees, even where someone planted a
    // link there: the link's target is never written.
    const QString victim = inst.file(QStringLiteral("victim.txt"));
    write_bytes(victim, "older content");
    // The source has to go first, because the link takes its name, which is also the output name
    // of the decryption.
    QFile::remove(inst.file(QStringLiteral("報告書 café.pdf")));
    ASSERT_TRUE(QFile::link(victim, inst.file(QStringLiteral("報告書 café.pdf"))));
    // Here the container comes from the file chooser, and the yes answers the overwrite question
    // that the planted link brings up.
    inst.prompts.file(*container).yes_no(true);
    ::testing::internal::CaptureStdout();
    const std::optional<QString> out = decrypt_file_with_dialog(inst.ctx);
    // The capture is ended before the first assertion: an ASSERT that returned with it still
    // running would break the next test that starts one.
    const std::string stdout_text = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(out, inst.file(QStringLiteral("報告書 café.pdf")));
    EXPECT_EQ(read_bytes(*out), original);
    // The output name now holds a regular file, so the link itself was replaced and not followed.
    EXPECT_FALSE(QFileInfo(*out).isSymLink());
    EXPECT_EQ(read_bytes(victim), "older content");
    // The hash in the info line is taken over the ciphertext, not the plaintext. It starts at 4 +
    // 256 + 12 = 272 and ends before the tag.
    const QByteArray ciphertext = data.mid(4 + 256 + 12, original.size());
    EXPECT_EQ(QString::fromStdString(stdout_text),
              QStringLiteral("[INFO] Decrypted (hash=%1, user=%2, memo=)\n")
                  .arg(sha256_hex(ciphertext), user_name()));
    ASSERT_EQ(inst.prompts.calls.size(), 2u);
    EXPECT_EQ(inst.prompts.calls[0].title, QStringLiteral("復号するファイルを選択"));
    EXPECT_EQ(inst.prompts.calls[0].text, QStringLiteral("RSA暗号ファイル (*.rqel)"));
    EXPECT_EQ(inst.prompts.calls[1].kind, QStringLiteral("ask_yes_no"));
    EXPECT_EQ(read_bytes(*container), data);  // container unchanged
}

TEST_F(RsaContainerTest, EmptyFileAndFreshKeysEachTime) {
    const QString c1 = encrypt(QStringLiteral("empty"), QByteArray());
    // Read before the second encryption, which overwrites this same path.
    const QByteArray first = read_bytes(c1);
    // An empty file still gets every field: 288 bytes with no ciphertext between nonce and tag.
    EXPECT_EQ(first.size(), 288);
    const QString c2 = encrypt(QStringLiteral("empty"), QByteArray());
    // Same name, same content and same key must still give different bytes; equal ones would mean
    // that key and nonce were used again.
    EXPECT_NE(read_bytes(c2), first);
    // With the output name free no overwrite question comes, so no answer needs to be queued.
    QFile::remove(inst.file(QStringLiteral("empty")));
    EXPECT_EQ(decrypt_file_with_dialog(inst.ctx, c2), inst.file(QStringLiteral("empty")));
    EXPECT_EQ(read_bytes(inst.file(QStringLiteral("empty"))), QByteArray());
}

// The world must read what we write: openssl unwraps the file key with our private key.
TEST_F(RsaContainerTest, WrappedKeyUnwrapsWithOpensslPkeyutl) {
    const QByteArray original = some_bytes(777);
    const QByteArray data = read_bytes(encrypt(QStringLiteral("doc.txt"), original));
    const SecureBytes pem = decrypt_private_key_bytes(inst.ctx);
    const QString key_file = inst.file(QStringLiteral("private_for_openssl.pem"));
    write_bytes(key_file, QByteArray(reinterpret_cast<const char*>(pem.data()),
                                     static_cast<qsizetype>(pem.size())));
    // L is read from the container rather than assumed, so the offsets below hold for any key
    // size.
    const quint32 length = qFromBigEndian<quint32>(data.constData());
    const QString wrapped = inst.file(QStringLiteral("wrapped.bin"));
    write_bytes(wrapped, data.mid(4, length));
    // Both digests are named because openssl falls back to SHA-1 for OAEP, and the unwrapping
    // would then fail.
    const QByteArray file_key =
        openssl({QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"), QStringLiteral("-inkey"),
                 key_file, QStringLiteral("-in"), wrapped, QStringLiteral("-pkeyopt"),
                 QStringLiteral("rsa_padding_mode:oaep"), QStringLiteral("-pkeyopt"),
                 QStringLiteral("rsa_oaep_md:sha256"), QStringLiteral("-pkeyopt"),
                 QStringLiteral("rsa_mgf1_md:sha256")});
    // 32 bytes are an AES-256 key.
    ASSERT_EQ(file_key.size(), 32);
    QByteArray plain;
    // The nonce starts at 4 + L and the ciphertext 12 bytes later, at 16 + L; the tag is the last
    // 16 bytes. Opening succeeds only if key, nonce, ciphertext and tag all belong together.
    ASSERT_TRUE(aes256_gcm_open(SecureBytes::from(file_key), data.mid(4 + length, 12),
                                data.mid(16 + length, original.size()), data.right(16), plain));
    EXPECT_EQ(plain, original);
}

TEST_F(RsaContainerTest, DamagedContainersShowTheirBoxAndWriteNothing) {
    const QByteArray original = some_bytes(100);
    const QByteArray good = read_bytes(encrypt(QStringLiteral("note.txt"), original));
    // Changes one bit in a copy, so good stays intact for the other cases.
    auto flipped = [&](int at) {
        QByteArray b = good;
        b[at] = static_cast<char>(b[at] ^ 0x01);
        return b;
    };
    QByteArray wrong_length = good;
    // The length field goes from 00 00 01 00 to 00 00 01 01, so the wrapped key seems to take in
    // the first nonce byte.
    wrong_length[3] = 0x01;  // L = 257
    const QString corrupt = QStringLiteral("ファイルが破損しているか秘密鍵が一致しません");
    const QString failed = QStringLiteral("復号に失敗しました: ");
    // The stage that fails decides the box. Trouble up to the end of the wrapped key, at byte 260,
    // gives the plain error title; damage behind it gives the decryption title. good has 388
    // bytes: cut to 265 it keeps 5 of the 12 nonce bytes, and cut to 278 it keeps 6 bytes after
    // the nonce, fewer than a tag needs.
    const struct {
        const char* what;
        QByteArray bytes;
        QString title;
        QString text;
    } cases[] = {
        {"flipped nonce", flipped(4 + 256 + 3), QStringLiteral("復号エラー"), failed},
        {"flipped ciphertext", flipped(4 + 256 + 12 + 50), QStringLiteral("復号エラー"), failed},
        {"flipped tag", flipped(good.size() - 1), QStringLiteral("復号エラー"), failed},
        {"flipped wrapped key", flipped(4 + 100), QStringLiteral("エラー"), corrupt},
        {"wrong length field", wrong_length, QStringLiteral("エラー"), corrupt},
        {"empty file", QByteArray(), QStringLiteral("エラー"), corrupt},
        {"three bytes", good.left(3), QStringLiteral("エラー"), corrupt},
        {"cut in the wrapped key", good.left(200), QStringLiteral("エラー"), corrupt},
        {"cut after the wrapped key", good.left(4 + 256 + 5), QStringLiteral("復号エラー"), failed},
        {"tag cut short", good.left(good.size() - 100 - 10), QStringLiteral("復号エラー"), failed},
    };
    const QString output = inst.file(QStringLiteral("note.txt"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again in each round, so a case that destroyed the file cannot hide behind the
        // next one.
        write_bytes(output, "keep me");
        const QString container = inst.file(QStringLiteral("note.txt.rqel"));
        write_bytes(container, c.bytes);
        inst.prompts.yes_no(true);  // replace "keep me": a failure must still leave it be
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        expect_refused(container, c.title, c.text);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // no "[INFO] Decrypted"
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Failures around the wrapped key also leave a trace on stderr, while those of the
        // authenticated part show only their box.
        EXPECT_EQ(!err.empty(), c.title == QStringLiteral("エラー"));
        EXPECT_EQ(read_bytes(output), "keep me");
        EXPECT_EQ(read_bytes(container), c.bytes);
    }
}

// Anyone holding the public key can make "<name>.rqel": opening it replaces the owner's own
// <name> only when the owner says yes, and Enter says no.
TEST_F(RsaContainerTest, ExistingOutputIsReplacedOnlyWhenTheUserSaysYes) {
    const QString container = encrypt(QStringLiteral("invoice.pdf"), "from a stranger");
    const QString output = inst.file(QStringLiteral("invoice.pdf"));
    // Never created, so a link to it dangles. QFile::exists follows links and would call such an
    // output name free, yet the question must still come.
    const QString elsewhere = inst.file(QStringLiteral("gone.pdf"));
    const struct {
        const char* what;
        bool link;  // a dangling link at the output name, else the owner's own file
        bool answer;
    } cases[] = {
        {"own file, no", false, false},
        {"own file, yes", false, true},
        {"dangling link, no", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        if (c.link) continue;  // QFile::link makes a shortcut file here, not a link
#endif
        // Removes a link itself, not its target, and clears whatever the round before left at this
        // name.
        QFile::remove(output);
        if (c.link) {
            ASSERT_TRUE(QFile::link(elsewhere, output));
        } else {
            write_bytes(output, "the owner's invoice");
        }
        inst.prompts.yes_no(c.answer);
        ::testing::internal::CaptureStdout();
        const std::optional<QString> out = decrypt_file_with_dialog(inst.ctx, container);
        ::testing::internal::GetCapturedStdout();
        // The path is passed in, so no file chooser is recorded and the question is the only call.
        ASSERT_EQ(inst.prompts.calls.size(), 1u) << "the question comes before anything else";
        const PromptCall& q = inst.prompts.calls[0];
        EXPECT_EQ(q.kind, QStringLiteral("ask_yes_no"));
        EXPECT_EQ(q.title, QStringLiteral("上書きの確認"));
        EXPECT_EQ(q.text, QStringLiteral("復号先に同じ名前のファイルが既に存在します。\n%1\n\n"
                                         "復号したデータで上書きしますか？")
                              .arg(QDir::toNativeSeparators(output)));
        EXPECT_EQ(q.default_answer, DefaultAnswer::No);
        // A no ends like a cancelled dialog, with nullopt and without an error.
        EXPECT_EQ(out, c.answer ? std::optional<QString>(output) : std::nullopt);
        if (c.answer) {
            EXPECT_EQ(read_bytes(output), "from a stranger");
        } else if (c.link) {
            // The link must survive a no just as the owner's file does.
            EXPECT_TRUE(QFileInfo(output).isSymLink());
        } else {
            EXPECT_EQ(read_bytes(output), "the owner's invoice");
        }
        inst.prompts.expect_drained_and_reset();
    }
}

// The plaintext is the owner's alone, whatever the container's bits (it may come from anyone,
// readable by everyone).
TEST_F(RsaContainerTest, PlaintextIsWrittenOwnerOnly) {
    const QString container = encrypt(QStringLiteral("open.txt"), "private after all");
    // Frees the output name, so the decryption creates the file itself and asks nothing.
    QFile::remove(inst.file(QStringLiteral("open.txt")));
    const QFileDevice::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner |
                                              QFile::ReadGroup | QFile::WriteGroup |
                                              QFile::ReadOther | QFile::WriteOther;
    ASSERT_TRUE(QFile::setPermissions(container, everyone));
    ::testing::internal::CaptureStdout();
    const std::optional<QString> out = decrypt_file_with_dialog(inst.ctx, container);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(out, inst.file(QStringLiteral("open.txt")));
    EXPECT_TRUE(only_its_owner_may_open(*out));
    // The owner must still be able to read and write it; a file closed to everybody would not do.
    EXPECT_TRUE(QFileInfo(*out).permissions().testFlags(QFile::ReadOwner | QFile::WriteOwner));
}

TEST_F(RsaContainerTest, OutputNamesAndUnreadableContainer) {
    const QByteArray original = some_bytes(10);
    const QByteArray data = read_bytes(encrypt(QStringLiteral("a.bin"), original));
    const QString upper = inst.file(QStringLiteral("report.pdf.RQEL"));
    // The container carries no file name of its own: the content of a.bin comes out as report.pdf
    // because the output name is made from the container's path.
    write_bytes(upper, data);
    // An upper-case suffix is the lower-case one.
    EXPECT_EQ(decrypt_file_with_dialog(inst.ctx, upper), inst.file(QStringLiteral("report.pdf")));
    EXPECT_EQ(read_bytes(inst.file(QStringLiteral("report.pdf"))), original);
    // Only a suffix at the very end is removed. A path without it gets ".dec" added, so the output
    // can never fall on the container itself.
    EXPECT_EQ(rsa_output_path(QStringLiteral("/x/y.rqel")), QStringLiteral("/x/y"));
    EXPECT_EQ(rsa_output_path(QStringLiteral("/x/y.rqel.bak")),
              QStringLiteral("/x/y.rqel.bak.dec"));

    // A missing container is the caller's failure; nothing shown here.
    EXPECT_THROW(decrypt_file_with_dialog(inst.ctx, inst.file(QStringLiteral("none.rqel"))), Error);
    // An empty path is how the file chooser reports that it was closed.
    inst.prompts.file(QString());  // cancelled
    EXPECT_EQ(decrypt_file_with_dialog(inst.ctx), std::nullopt);
    EXPECT_TRUE(inst.prompts.of_kind(QStringLiteral("error")).empty());
}

TEST_F(RsaContainerTest, KeyStoreFailuresReachTheDecryptionBox) {
    const QString container = encrypt(QStringLiteral("x.txt"), "secret");
    // Without this the overwrite question would come first, and no answer is queued for it.
    QFile::remove(inst.file(QStringLiteral("x.txt")));
    // The container is intact and only the stored master password is gone, so the message of the
    // key store has to appear behind the usual prefix.
    inst.store.secret.reset();
    expect_refused(
        container, QStringLiteral("復号エラー"),
        QStringLiteral("復号に失敗しました: ❌ keyringにマスターパスワードが登録されていません。"));
    // Same context and same container, but a different message: the password is fetched again at
    // each decryption, not kept from an earlier one.
    inst.store.secret = QStringLiteral("another password");
    expect_refused(
        container, QStringLiteral("復号エラー"),
        QStringLiteral("復号に失敗しました: 秘密鍵を開けませんでした。秘密鍵は別のマスター"
                       "パスワードで保護されています。設定画面から鍵ペアを再生成してください。"));
    EXPECT_FALSE(QFile::exists(inst.file(QStringLiteral("x.txt"))));
}

TEST_F(RsaContainerTest, ChooserListsOwnThenTrustedKeysAndTrustedContainersDoNotOpenHere) {
    QTemporaryDir tools;
    const OpensslKey alice = make_openssl_key(tools.path(), QStringLiteral("alice"), 2048);
    const QString dir = _trusted_dir();
    // Written straight into the folder instead of being imported, since the list is to be judged
    // by what lies there.
    write_bytes(QDir(dir).filePath(QStringLiteral("alice.pem")), read_bytes(alice.spki_pem));
    write_bytes(QDir(dir).filePath(QStringLiteral("bob.PEM")), "not a key");
    // A folder whose name looks like a key file must not be listed.
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("sub.pem")));

    const std::vector<PublicKeyEntry> entries = list_available_public_keys();
    // The own key, alice and bob. bob.PEM is listed although it holds no key: listing matches the
    // suffix in either case and does not parse the content.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, OWN_KEY);
    EXPECT_EQ(entries[0].path, public_key_path());
    // The own key has a fixed first place, but the order of the two trusted keys is left open, so
    // alice's index is looked up.
    const QStringList trusted{entries[1].name, entries[2].name};
    EXPECT_TRUE(trusted.contains(QStringLiteral("Trusted: alice")));
    EXPECT_TRUE(trusted.contains(QStringLiteral("Trusted: bob")));
    const int alice_index = entries[1].name == QStringLiteral("Trusted: alice") ? 1 : 2;

    // For alice: openssl opens it with alice's key; this installation cannot.
    const QByteArray data =
        read_bytes(encrypt(QStringLiteral("for_alice.txt"), "hi alice", alice_index));
    const QString wrapped = inst.file(QStringLiteral("w.bin"));
    // alice's key has 2048 bits too, so her wrapped key also fills 256 bytes behind the length
    // field.
    write_bytes(wrapped, data.mid(4, 256));
    EXPECT_EQ(openssl({QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"),
                       QStringLiteral("-inkey"), alice.private_pem, QStringLiteral("-in"), wrapped,
                       QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:oaep"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("rsa_oaep_md:sha256"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("rsa_mgf1_md:sha256")})
                  .size(),
              32);
    QFile::remove(inst.file(QStringLiteral("for_alice.txt")));
    ::testing::internal::CaptureStderr();
    // A container for somebody else's key cannot be told from a damaged one: unwrapping fails
    // either way, with the same box.
    expect_refused(inst.file(QStringLiteral("for_alice.txt.rqel")), QStringLiteral("エラー"),
                   QStringLiteral("ファイルが破損しているか秘密鍵が一致しません"));
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(QFile::exists(inst.file(QStringLiteral("for_alice.txt"))));

    // bob.PEM holds no key: the failure goes to the caller and nothing is written.
    const QString src = inst.file(QStringLiteral("for_bob.txt"));
    write_bytes(src, "hi bob");
    // Indexes 1 and 2 belong to the trusted keys, so bob has the one that alice does not.
    inst.prompts.file(src).item(alice_index == 1 ? 2 : 1);
    // The bad key file is noticed only when it is used, before any output exists.
    EXPECT_THROW(encrypt_file_with_dialog(inst.ctx), Error);
    EXPECT_FALSE(QFile::exists(src + QStringLiteral(".rqel")));
    inst.prompts.expect_drained_and_reset();

    // Chooser closed without OK: nothing written, no box.
    inst.prompts.file(src).item(std::nullopt);
    EXPECT_EQ(encrypt_file_with_dialog(inst.ctx), std::nullopt);
    EXPECT_FALSE(QFile::exists(src + QStringLiteral(".rqel")));
    // The file chooser and the key chooser, and nothing after them.
    EXPECT_EQ(inst.prompts.calls.size(), 2u);
}

TEST_F(RsaContainerTest, NoKeyAtAllShowsKeyErrorAndCreatesNothing) {
    // The private key stays; encryption needs only the public one, so its absence alone empties
    // the list.
    QFile::remove(public_key_path());
    const QString src = inst.file(QStringLiteral("lonely.txt"));
    write_bytes(src, "data");
    // Only the file is answered: with no keys to offer, the key chooser must not open.
    inst.prompts.file(src);
    EXPECT_EQ(encrypt_file_with_dialog(inst.ctx), std::nullopt);
    const auto errors = inst.prompts.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("鍵エラー"));
    EXPECT_EQ(errors[0].text, QStringLiteral("利用可能な公開鍵が見つかりません"));
    EXPECT_FALSE(QFile::exists(src + QStringLiteral(".rqel")));
    // This has to be checked before the next step, which puts a file into that folder.
    EXPECT_FALSE(QFileInfo::exists(trusted_dir_path()));  // the chooser only reads the folder

    // A trusted folder without ".pem" files changes nothing.
    write_bytes(QDir(_trusted_dir()).filePath(QStringLiteral("readme.txt")), "x");
    EXPECT_TRUE(list_available_public_keys().empty());
}

// Reading a sealed container back: without a key only its layout can be judged; with the seal
// that wrote it, the wrapped key as written and the tag under the file key.
TEST_F(RsaContainerTest, ReadBackCheckFindsWhatEachKeyCanSee) {
    const QString src = inst.file(QStringLiteral("check.bin"));
    write_bytes(src, some_bytes(300000));
    const QString rqel = src + QStringLiteral(".rqel");
    PKey key = load_rsa_key(public_key_path());
    // Writes the container and returns what it was sealed with, so the later checks need neither
    // the private key nor the master password.
    const RqelSeal seal = seal_file_for_key(key.get(), src, rqel, Work());
    const QByteArray good = read_bytes(rqel);
    // The head is the length field plus the wrapped key, so its size is also the offset of the
    // nonce.
    const qsizetype wrapped_end = seal.head.size();
    auto flipped = [&good](qsizetype at) {
        QByteArray b = good;
        b[at] = static_cast<char>(b[at] ^ 1);
        return b;
    };
    QByteArray huge_length = good;
    // 2^20 = 1048576 is more than the whole container of about 300000 bytes, so the wrapped key
    // would reach past its end.
    qToBigEndian(quint32{1} << 20, huge_length.data());
    QByteArray tiny_length = good;
    qToBigEndian(quint32{8}, tiny_length.data());
    // The seal can only make the check stricter: whatever fails on layout fails with the seal as
    // well. Flipped bits keep every length, so the layout alone cannot show them. One byte cut off
    // passes too, because the ciphertext length is stored nowhere; with the seal the last 16 bytes
    // are then no longer the tag that was written.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool layout_ok;  // without a key
        bool sealed_ok;  // with the seal
    };
    const Case cases[] = {
        {"as written", good, true, true},
        {"ciphertext flipped", flipped(wrapped_end + GCM_NONCE_SIZE + 10), true, false},
        {"wrapped key flipped", flipped(RQEL_LENGTH_SIZE + 3), true, false},
        {"nonce flipped", flipped(wrapped_end), true, false},
        {"tag flipped", flipped(good.size() - 1), true, false},
        {"cut by one byte", good.chopped(1), true, false},
        {"length field past the end", huge_length, false, false},
        {"length field too small for any key", tiny_length, false, false},
        {"shorter than its fields", good.left(wrapped_end + 5), false, false},
        {"empty", QByteArray(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(rqel, c.bytes);
        // One open file serves both checks, so the second must give the right answer wherever the
        // first stopped reading.
        InputFile file(rqel);
        if (c.layout_ok) {
            // nullptr stands for having no seal, which leaves only the lengths to compare.
            EXPECT_NO_THROW(check_rqel_file(file, nullptr, Work()));
        } else {
            EXPECT_THROW(check_rqel_file(file, nullptr, Work()), InvalidDataError);
        }
        if (c.sealed_ok) {
            EXPECT_NO_THROW(check_rqel_file(file, &seal, Work()));
        } else {
            EXPECT_THROW(check_rqel_file(file, &seal, Work()), InvalidDataError);
        }
    }
}
