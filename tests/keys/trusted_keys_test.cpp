/*
 * Checks the trusted key store against a real folder in a temporary app data area, with key files
 * from the openssl tool. A test writes a file, passes it to import_public_key_from_path or puts it
 * straight into the trusted folder, then reads back the stored bytes, the listing and the boxes
 * recorded in prompts. The key files are shared by the whole suite and only read, while the app
 * folder and the prompts are new for each test. Within a test the recorded calls are cleared
 * between steps, so that each step can count its own boxes from zero.
 */
#include "keys/trusted_keys.h"

#include <QFile>
#include <QFileInfo>

#include "keys/key_pem.h"
#include "keys/rsa_encryptor.h"
#include "keys/rsa_key.h"
#include "keys_test_support.h"
#include "platform/crypto.h"
#include "support/memory_store.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::keys;
using namespace kessvane::test;

namespace {

// Keys from the real openssl tool, made once for the whole file.
class TrustedKeysTest : public ::testing::Test {
protected:
    // googletest runs this once before the first test of the suite. The folder has to exist before
    // the keys, because the key files are written into it.
    static void SetUpTestSuite() {
        tools_ = new QTemporaryDir;
        rsa2048_ = new OpensslKey(make_openssl_key(tools_->path(), QStringLiteral("k2048"), 2048));
        rsa1024_ = new OpensslKey(make_openssl_key(tools_->path(), QStringLiteral("k1024"), 1024));
    }
    static void TearDownTestSuite() {
        // The key objects go before the folder. Deleting the QTemporaryDir removes the files on
        // disk, and from then on the paths held in the keys would lead nowhere.
        delete rsa2048_;
        delete rsa1024_;
        delete tools_;
    }

    // A copy of `source` under `name` in the user's own folder (outside the app data).
    QString user_file(const QString& name, const QByteArray& bytes) {
        // The same name gives the same path again, so a loop can put new bytes under one name and
        // keep the label that the import derives from it.
        const QString path = app.path(QStringLiteral("user/") + name);
        write_bytes(path, bytes);
        return path;
    }

    QStringList stored_names() const {
        // Lists plain files only, sorted by name. A folder that does not exist also gives an empty
        // list, so an empty result proves that no key was stored, not that the folder is there.
        return QDir(trusted_dir_path()).entryList(QDir::Files, QDir::Name);
    }

    // Static because the suite setup is static, and because one pair of keys serves all the tests.
    // Tests must not change the files these point to.
    static QTemporaryDir* tools_;
    static OpensslKey* rsa2048_;
    static OpensslKey* rsa1024_;

    // googletest builds a new fixture object for each test, so these start fresh every time. ctx
    // is initialised from prompts and store and therefore has to be declared after them.
    TempAppData app;
    FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store, nullptr};
};

// Null until the suite setup has run; a test outside this fixture must not use them.
QTemporaryDir* TrustedKeysTest::tools_ = nullptr;
OpensslKey* TrustedKeysTest::rsa2048_ = nullptr;
OpensslKey* TrustedKeysTest::rsa1024_ = nullptr;

// Gives the PEM text that the store is expected to hold for the key in the file at path, whichever
// form that file has. The file must hold a key that parses, since the result is not checked.
QByteArray export_form_of(const QString& path) {
    // The parse result is a temporary that lives to the end of the whole expression, so the raw
    // pointer from get() stays valid while public_key_pem runs.
    return public_key_pem(parse_rsa_pem(read_bytes(path)).key.get());
}

}  // namespace

TEST(Fingerprint, FirstTwentyBytesOfSha256AsColonPairs) {
    // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223b00361a3 96177a9c... (FIPS 180-2).
    const QString fp = _sha256_fp("abc");
    EXPECT_EQ(fp, QStringLiteral("ba:78:16:bf:8f:01:cf:ea:41:41:40:de:5d:ae:22:23:b0:03:61:a3"));
    // 20 bytes make 40 hex digits, and 19 colons stand between them: 59 characters.
    EXPECT_EQ(fp.size(), 59);
    // The short form is the first 8 bytes without colons, 16 digits; file names use it, and a
    // colon is refused there on Windows.
    EXPECT_EQ(short_fingerprint(fp), QStringLiteral("ba7816bf8f01cfea"));
}

TEST(SafeLabel, RemovesRefusedCharactersAndTrims) {
    // Each path goes in whole and the label comes from its last part. Only the last suffix is cut,
    // so alice.pub.pem keeps ".pub", and a name that is nothing but ".pem" stays as it is. When no
    // character is left, the label falls back to "key". Of an escape sequence only the control
    // character goes: ESC is dropped from "bob ESC [31m" and the printable "[31m" remains. The
    // last case needs removal before trimming: its space stands between format characters, and
    // trimming first would leave it as the label.
    const struct {
        const char16_t* path;
        const char16_t* label;
    } cases[] = {
        {u"/home/u/鍵: A*B?.pem", u"鍵 AB"},
        {u"/home/u/ :*?\"<>| .pem", u"key"},
        {u"/home/u/\u3000名前\u3000.pem", u"名前"},
        {u"/home/u/alice.pub.pem", u"alice.pub"},
        {u"/home/u/public.pem", u"public"},
        {u"/home/u/noext", u"noext"},
        {u"/home/u/.pem", u".pem"},
        // Controls and format characters go wherever they stand, before the trimming.
        {u"/home/u/bob\x1b[31m\x07.pem", u"bob[31m"},
        {u"/home/u/\u202eevil\u200f\u2066x\u2069.pem", u"evilx"},
        {u"/home/u/a\tb\nc\rd\x9b.pem", u"abcd"},
        {u"/home/u/\u200b \ufeff\x7f.pem", u"key"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safe_label(QString::fromUtf16(c.path)), QString::fromUtf16(c.label))
            << QString::fromUtf16(c.path).toStdString();
    }
}

TEST_F(TrustedKeysTest, ImportOfExportFormKeepsBytesAndNamesFileByShortFingerprint) {
    const QByteArray exported = export_form_of(rsa2048_->spki_pem);
    const QString src = user_file(QStringLiteral("相手の公開鍵.pem"), exported);

    ASSERT_TRUE(import_public_key_from_path(ctx, src));
    // The hash runs over the PEM text, not over the decoded key. The same key with other line ends
    // would give another fingerprint, which is why the form of the text matters throughout this
    // file.
    const QString fp = _sha256_fp(exported);
    const QString stored = QDir(trusted_dir_path())
                               .filePath(QStringLiteral("相手の公開鍵_") + short_fingerprint(fp) +
                                         QStringLiteral(".pem"));
    EXPECT_EQ(read_bytes(stored), exported);
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].kind, QStringLiteral("info"));
    EXPECT_EQ(prompts.calls[0].title, QStringLiteral("完了"));
    EXPECT_EQ(
        prompts.calls[0].text,
        QStringLiteral("公開鍵をインポートしました。\nFP: %1\n保存先: %2").arg(fp, shown(stored)));
    // Clears the recorded calls; without this the second import would be counted together with the
    // first.
    prompts.expect_drained_and_reset();

    // The very same file again: a duplicate, nothing written.
    ASSERT_TRUE(import_public_key_from_path(ctx, src));
    // A duplicate still counts as success: the import returns true, and only the title and text of
    // the box tell it from a new one.
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].title, QStringLiteral("情報"));
    EXPECT_EQ(prompts.calls[0].text, QStringLiteral("同じ公開鍵は既に登録されています。"));
    EXPECT_EQ(stored_names().size(), 1);
}

// openssl's own output (SPKI with a trailing line feed, PKCS#1 RSAPublicKey, CR LF copies):
// accepted, stored in the export form, fingerprinted over that form.
TEST_F(TrustedKeysTest, OpensslPublicKeyFormsAreStoredInExportForm) {
    const QByteArray exported = export_form_of(rsa2048_->spki_pem);
    // One name is expected for all four variants below, as the label is always "bob" and the
    // fingerprint is taken over the export form and not over the bytes of the source.
    const QString expected_name =
        QStringLiteral("bob_%1.pem").arg(short_fingerprint(_sha256_fp(exported)));
    const QString variants[] = {rsa2048_->spki_pem, rsa2048_->pkcs1_pem};
    // Two key forms times two line endings give four rounds in the same folder. From the second
    // round on the key is already stored, yet the box is the one for a finished import and not the
    // duplicate notice, and there is still one file with the export form in it.
    for (const QString& v : variants) {
        for (bool crlf : {false, true}) {
            QByteArray bytes = read_bytes(v);
            if (crlf) bytes = with_crlf(bytes);
            const QString src = user_file(QStringLiteral("bob.pem"), bytes);
            ASSERT_TRUE(import_public_key_from_path(ctx, src)) << v.toStdString() << crlf;
            ASSERT_EQ(prompts.calls.size(), 1u);
            EXPECT_EQ(prompts.calls[0].title, QStringLiteral("完了"));
            prompts.expect_drained_and_reset();
            EXPECT_EQ(stored_names(), QStringList{expected_name});
            EXPECT_EQ(read_bytes(QDir(trusted_dir_path()).filePath(expected_name)), exported);
        }
    }
    // Same key under another name: a second file, not a duplicate.
    ASSERT_TRUE(import_public_key_from_path(
        ctx, user_file(QStringLiteral("robert.pem"), with_crlf(read_bytes(rsa2048_->spki_pem)))));
    // The label is part of the stored name, so robert_ and bob_ with the same 16 digits stand side
    // by side.
    EXPECT_EQ(stored_names().size(), 2);
}

TEST_F(TrustedKeysTest, RefusedKeysShowTheirBoxAndWriteNothing) {
    // The traditional flag makes openssl write the PKCS#1 private form, so that both private key
    // layouts are tried below.
    const QByteArray private_pkcs1 =
        openssl({QStringLiteral("rsa"), QStringLiteral("-in"), rsa2048_->private_pem,
                 QStringLiteral("-traditional")});
    // Only the start of each text is compared, because the general failure message goes on after
    // its line feed with a detail that is not fixed here.
    const struct {
        QString file;
        QByteArray bytes;
        QString text_start;
    } cases[] = {
        {QStringLiteral("short.pem"), read_bytes(rsa1024_->spki_pem),
         QStringLiteral("鍵長が短すぎます (1024 bit)。2048bit以上を推奨。")},
        {QStringLiteral("short1.pem"), read_bytes(rsa1024_->pkcs1_pem),
         QStringLiteral("鍵長が短すぎます (1024 bit)。2048bit以上を推奨。")},
        {QStringLiteral("pkcs8.pem"), read_bytes(rsa2048_->private_pem),
         QStringLiteral("秘密鍵が含まれています。公開鍵のみをインポートしてください。")},
        {QStringLiteral("pkcs1.pem"), private_pkcs1,
         QStringLiteral("秘密鍵が含まれています。公開鍵のみをインポートしてください。")},
        {QStringLiteral("notes.pem"), "just some text\n",
         QStringLiteral("公開鍵のインポートに失敗しました。\n")},
        {QStringLiteral("empty.pem"), "", QStringLiteral("公開鍵のインポートに失敗しました。\n")},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(import_public_key_from_path(ctx, user_file(c.file, c.bytes)));
        ASSERT_EQ(prompts.calls.size(), 1u) << c.file.toStdString();
        EXPECT_EQ(prompts.calls[0].kind, QStringLiteral("error"));
        EXPECT_EQ(prompts.calls[0].title, QStringLiteral("エラー"));
        EXPECT_TRUE(prompts.calls[0].text.startsWith(c.text_start))
            << c.file.toStdString() << ": " << prompts.calls[0].text.toStdString();
        prompts.expect_drained_and_reset();
    }
    // Checked once after the loop, which covers all six refused files, since nothing in between
    // removes a stored one.
    EXPECT_TRUE(stored_names().isEmpty());

    // A missing file fails the same way, naming the file.
    EXPECT_FALSE(import_public_key_from_path(ctx, app.path(QStringLiteral("missing.pem"))));
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_TRUE(prompts.calls[0].text.contains(QStringLiteral("missing.pem")));
}

TEST_F(TrustedKeysTest, DialogOwnedByParentAndCancelSaysNothing) {
    QWidget* parent = reinterpret_cast<QWidget*>(0x1);  // only compared, never used
    // The answer has to be queued before the call that opens the dialog. An empty path stands for
    // a cancelled dialog.
    prompts.file(QString());
    EXPECT_FALSE(import_public_key_from_path(ctx, std::nullopt, parent));
    // The file dialog is the only call, so cancelling brings up neither an error nor an info box.
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].kind, QStringLiteral("open_file"));
    EXPECT_EQ(prompts.calls[0].owner, parent);
    EXPECT_EQ(prompts.calls[0].title, QStringLiteral("公開鍵(.pem)を選択"));
    EXPECT_EQ(prompts.calls[0].text, QStringLiteral("PEM 公開鍵 (*.pem);;すべてのファイル (*.*)"));
    prompts.expect_drained_and_reset();
    // The folder exists after any operation of the trusted keys.
    EXPECT_TRUE(QFileInfo(trusted_dir_path()).isDir());

    prompts.file(rsa2048_->spki_pem);
    EXPECT_TRUE(import_public_key_from_path(ctx, std::nullopt, parent));
    // This time the calls hold the file dialog as well as the result, so the info box is picked by
    // kind and not by position.
    EXPECT_EQ(prompts.of_kind(QStringLiteral("info")).at(0).owner, parent);
    prompts.expect_drained_and_reset();
}

TEST_F(TrustedKeysTest, ListingSortsByLabelAndSkipsWhatDoesNotParse) {
    const QString dir = _trusted_dir();
    write_bytes(QDir(dir).filePath(QStringLiteral("bob_1.pem")), read_bytes(rsa2048_->spki_pem));
    // The listing takes what the import refuses: a 1024 bit key is shown with its length. The
    // upper case suffix counts as well.
    write_bytes(QDir(dir).filePath(QStringLiteral("Alice_2.PEM")), read_bytes(rsa1024_->pkcs1_pem));
    write_bytes(QDir(dir).filePath(QStringLiteral("carol.pem")), "garbage");
    write_bytes(QDir(dir).filePath(QStringLiteral("dave.txt")), read_bytes(rsa2048_->spki_pem));
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("x.pem")));

    const std::vector<TrustedKey> keys = list_trusted_keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].label, QStringLiteral("Alice_2"));
    EXPECT_EQ(keys[0].bits, 1024);
    // The file holds the PKCS#1 form, but its fingerprint equals that of the export form made from
    // the SPKI file. The listing therefore has to convert before it hashes.
    EXPECT_EQ(keys[0].fp, _sha256_fp(export_form_of(rsa1024_->spki_pem)));
    EXPECT_EQ(keys[1].label, QStringLiteral("bob_1"));
    EXPECT_EQ(keys[1].bits, 2048);
    EXPECT_EQ(keys[1].path, QDir(dir).filePath(QStringLiteral("bob_1.pem")));

    // The raw reader still hands over the garbage file; the subfolder is not a key file.
    QStringList seen;
    _iter_trusted_public_keys_bytes([&](const QString& path, const QByteArray&) {
        seen.append(QFileInfo(path).fileName());
        return true;
    });
    // Sorted here so that the check does not depend on the order in which the files are visited.
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Alice_2.PEM"), QStringLiteral("bob_1.pem"),
                                 QStringLiteral("carol.pem")}));
    int visited = 0;
    // Returning false ends the walk. The first visit gives 1 < 2 and goes on, the second gives 2 <
    // 2 and stops, so the third of the three files is never reached.
    _iter_trusted_public_keys_bytes(
        [&](const QString&, const QByteArray&) { return ++visited < 2; });
    EXPECT_EQ(visited, 2);
}

// A file put into the folder by other means: its label as every list shows it (the manager, the
// recipient chooser) has nothing that acts on a terminal or hides text; the path stays exact.
TEST_F(TrustedKeysTest, LabelsOfFilesPutThereByOtherMeansLoseControlsAndFormatCharacters) {
#ifdef _WIN32
    // Windows keeps control characters out of file names; the format characters remain.
    const QString name = QStringLiteral("\u202eeve[2J\u200b.pem");
#else
    const QString name = QStringLiteral("\u202eeve\x1b[2J\u200b.pem");
#endif
    const QString path = QDir(_trusted_dir()).filePath(name);
    write_bytes(path, read_bytes(rsa2048_->spki_pem));
    const std::vector<TrustedKey> keys = list_trusted_keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].label, QStringLiteral("eve[2J"));
    EXPECT_EQ(keys[0].path, path);
    // Stays false both when the file is not offered and when it is offered under another name, so
    // one check at the end covers both.
    bool offered = false;
    for (const PublicKeyEntry& e : list_available_public_keys()) {
        if (e.path == path) offered = e.name == QStringLiteral("Trusted: eve[2J");
    }
    EXPECT_TRUE(offered);
}

TEST_F(TrustedKeysTest, DeleteRemovesOnlyFilesOfTheTrustedFolder) {
    // The content is no key at all: deletion goes by where the file lies, not by what it holds.
    const QString inside = QDir(_trusted_dir()).filePath(QStringLiteral("a.pem"));
    const QString outside = app.path(QStringLiteral("elsewhere.pem"));
    write_bytes(inside, "x");
    write_bytes(outside, "x");
    EXPECT_FALSE(delete_trusted_key(outside));
    // This path begins with the trusted folder but leads out of it, so comparing the start of the
    // text would not be enough to refuse it.
    EXPECT_FALSE(
        delete_trusted_key(QDir(trusted_dir_path()).filePath(QStringLiteral("../elsewhere.pem"))));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(delete_trusted_key(inside));
    EXPECT_FALSE(QFile::exists(inside));
    // A file that is already gone counts as a failure, which the manager window reports to the
    // user.
    EXPECT_FALSE(delete_trusted_key(inside));
}
