/*
 * Runs key generation, loading, migration, regeneration and export on real files in key_dir(),
 * then checks which files remain and which dialogs were shown. The master password is whatever
 * store.secret holds, so a test sets it before start() and changes it later to play a lost or
 * replaced password. Dialogs are answered from prompts and recorded in prompts.calls, which has to
 * be reset between steps because the tests count calls from zero. The openssl tool serves as an
 * independent reader of the files, so an error made alike in writing and reading does not go
 * unseen.
 */
#include "keys/key_store.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QFileInfo>

#include "keys/key_decryptor.h"
#include "keys/key_pem.h"
#include "keys_test_support.h"
#include "platform/errors.h"
#include "platform/terminal_text.h"
#include "support/memory_store.h"

namespace kessvane {

using namespace kessvane::platform;
using namespace kessvane::keys;
namespace {

using namespace test;

// The expected texts are written out here, so a changed wording fails the tests. They nest:
// load_private_key throws NO_PASSWORD alone, while the box shown by generate_keys carries
// GENERATION_FAILED + NO_PASSWORD.
const QString NO_PASSWORD = QStringLiteral("❌ keyringにマスターパスワードが登録されていません。");
const QString GENERATION_FAILED = QStringLiteral("鍵生成中にエラーが発生しました。\n");
const QString IMPORT_FAILED = QStringLiteral("❌ 秘密鍵のインポートに失敗しました: ");
const QString FOREIGN_PASSWORD = QStringLiteral(
    "秘密鍵を開けませんでした。秘密鍵は別のマスターパスワードで保護されています。"
    "設定画面から鍵ペアを再生成してください。");

// Makes a deep copy, so the result stays valid when the argument is a temporary, as in
// bytes(decrypt_private_key_bytes(ctx)).
QByteArray bytes(const SecureBytes& s) {
    return QByteArray(reinterpret_cast<const char*>(s.data()), static_cast<qsizetype>(s.size()));
}

// Sorted by name, so the result can be compared directly with a literal list.
QStringList key_files() {
    return QDir(key_dir()).entryList(QDir::Files, QDir::Name);
}

// The PEM export form: 64-character lines, LF only, no line feed after the end marker.
void expect_pem_form(const QByteArray& pem, const QByteArray& label) {
    EXPECT_TRUE(pem.startsWith("-----BEGIN " + label + "-----\n")) << pem.left(40).toStdString();
    EXPECT_TRUE(pem.endsWith("\n-----END " + label + "-----")) << pem.right(40).toStdString();
    EXPECT_FALSE(pem.contains('\r'));
    const QList<QByteArray> lines = pem.split('\n');
    // With no line feed at the end, the first element is the BEGIN line and the last the END line,
    // so the loop sees only the body. Each body line but the last must be exactly 64 long: of 5
    // lines, 1 and 2 are full and 3 may be shorter.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 64);
        if (i + 2 < lines.size()) {
            EXPECT_EQ(lines[i].size(), 64) << "line " << i;
        }
    }
}

// googletest builds a new fixture for each test, so no test sees the files, password or recorded
// dialogs of another.
class KeyStoreTest : public ::testing::Test {
protected:
    // Also runs for LegacyKeyTest, which overrides only SetUp.
    void TearDown() override { prompts.expect_drained_and_reset(); }

    // One start-up's key initialisation, with what it printed.
    std::string start() {
        // googletest allows one stdout capture at a time, so start() must not be called while a
        // test is capturing stdout itself.
        testing::internal::CaptureStdout();
        generate_keys(ctx);
        return testing::internal::GetCapturedStdout();
    }

    TempAppData app;
    FakePrompts prompts;
    MemoryStore store;
    // Declared after prompts and store because it is built from them. Tests change store.secret
    // and queue answers after this point and the program sees the change, so ctx must go on
    // referring to these objects. The nullptr is the owner window that recorded calls are compared
    // with.
    Context ctx{prompts, store, nullptr};
};

TEST_F(KeyStoreTest, FirstStartWithoutMasterPasswordKeepsNoKeyFile) {
    start();
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].kind, QStringLiteral("error"));
    EXPECT_EQ(prompts.calls[0].owner, nullptr);
    EXPECT_EQ(prompts.calls[0].title, QStringLiteral("エラー"));
    EXPECT_EQ(prompts.calls[0].text, GENERATION_FAILED + NO_PASSWORD);
    // The folder itself is made even though generation fails, but no salt or half of a key pair
    // may stay in it, or a later start would find an incomplete set.
    EXPECT_TRUE(QFileInfo(key_dir()).isDir());
    EXPECT_TRUE(key_files().isEmpty());
}

TEST_F(KeyStoreTest, GenerationProtectsThePrivateKeyAndWritesPublicKey) {
    // Non-ASCII characters and a trailing space: the password must enter the key derivation as its
    // full UTF-8 bytes, untrimmed. The openssl derivation further down uses exactly those bytes
    // and would give another key otherwise.
    store.secret = QStringLiteral("マスター pw ");
    const std::string out = start();

    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].kind, QStringLiteral("info"));
    EXPECT_EQ(prompts.calls[0].owner, nullptr);
    EXPECT_EQ(prompts.calls[0].title, QStringLiteral("鍵生成"));
    EXPECT_EQ(prompts.calls[0].text,
              QStringLiteral("🔐 鍵ペアを生成しました。\n\n秘密鍵: %1\n公開鍵: %2")
                  .arg(shown(encrypted_key_path()), shown(public_key_path())));
    // The whole output is compared, so generation may print this one line and nothing else. The
    // path passes through printable_for_terminal here, unlike in the dialog text above.
    EXPECT_EQ(QString::fromStdString(out),
              QStringLiteral("🔒 秘密鍵を暗号化して保存しました → %1\n")
                  .arg(platform::printable_for_terminal(shown(encrypted_key_path()))));

    EXPECT_EQ(key_files(), (QStringList{QStringLiteral("private_key.enc"),
                                        QStringLiteral("public.pem"), QStringLiteral("salt.bin")}));
    EXPECT_EQ(QFileInfo(salt_path()).size(), 16);
    for (const QString& path : {encrypted_key_path(), salt_path(), public_key_path()}) {
        EXPECT_TRUE(only_its_owner_may_open(path));
    }

    const QByteArray pem = bytes(decrypt_private_key_bytes(ctx));
    // The file is a 16-byte IV followed by the ciphertext. CFB works as a stream and adds no
    // padding, so a PEM of 1700 bytes would give a file of 1716.
    EXPECT_EQ(QFileInfo(encrypted_key_path()).size(), pem.size() + 16);
    expect_pem_form(pem, "RSA PRIVATE KEY");
    const QByteArray public_pem = read_bytes(public_key_path());
    expect_pem_form(public_pem, "PUBLIC KEY");

    // What the world reads: a sound 2048-bit key with exponent 65537 whose public half is
    // public.pem (OpenSSL's writer ends with a line feed that ours leaves out).
    openssl({QStringLiteral("rsa"), QStringLiteral("-check"), QStringLiteral("-noout")}, pem);
    const QByteArray text =
        openssl({QStringLiteral("rsa"), QStringLiteral("-text"), QStringLiteral("-noout")}, pem);
    // The bracket is left open in the search text because openssl may print more after the bit
    // count.
    EXPECT_TRUE(text.contains("Private-Key: (2048 bit")) << text.left(60).toStdString();
    EXPECT_TRUE(text.contains("publicExponent: 65537 (0x10001)"));
    EXPECT_EQ(openssl_text({QStringLiteral("pkey"), QStringLiteral("-pubout")}, pem),
              public_pem + '\n');
    // Our private-key form is byte for byte what OpenSSL writes for PKCS#1, less the last LF.
    EXPECT_EQ(openssl_text({QStringLiteral("rsa"), QStringLiteral("-traditional")}, pem),
              pem + '\n');

    PKey key = load_private_key(ctx);
    EXPECT_EQ(public_key_pem(key.get()), public_pem);

    // The protected file, opened with OpenSSL's own PBKDF2 and AES-256-CFB128.
    const QByteArray enc = read_bytes(encrypted_key_path());
    // openssl prints the derived key as hex pairs joined by colons, such as "AB:CD". Trimming the
    // line end and dropping the colons leaves the 64 hex digits that -K takes for a 32-byte key.
    // Password and salt go in as hex, so no byte of them depends on how a command line is encoded.
    const QByteArray derived =
        openssl(
            {QStringLiteral("kdf"), QStringLiteral("-keylen"), QStringLiteral("32"),
             QStringLiteral("-kdfopt"), QStringLiteral("digest:SHA256"), QStringLiteral("-kdfopt"),
             QStringLiteral("hexpass:") + QString::fromLatin1(store.secret->toUtf8().toHex()),
             QStringLiteral("-kdfopt"),
             QStringLiteral("hexsalt:") + QString::fromLatin1(read_bytes(salt_path()).toHex()),
             QStringLiteral("-kdfopt"), QStringLiteral("iter:100000"), QStringLiteral("PBKDF2")})
            .trimmed()
            .replace(':', "");
    // The first 16 bytes are the IV and all the rest is ciphertext. Salt and iteration count are
    // not in this file: the salt is in salt.bin and the count is fixed, so changing either makes
    // existing files unreadable.
    EXPECT_EQ(openssl({QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cfb"),
                       QStringLiteral("-K"), QString::fromLatin1(derived), QStringLiteral("-iv"),
                       QString::fromLatin1(enc.left(16).toHex())},
                      enc.mid(16)),
              pem);
}

TEST_F(KeyStoreTest, StartWithAllFilesPresentChangesNothing) {
    store.secret = QStringLiteral("pw");
    start();
    prompts.expect_drained_and_reset();
    QMap<QString, QByteArray> before;
    for (const QString& name : key_files())
        before[name] = read_bytes(QDir(key_dir()).filePath(name));

    EXPECT_EQ(start(), "");
    EXPECT_TRUE(prompts.calls.empty());
    // This loop visits the files present now and would not miss one that had vanished. The
    // comparison of names after it covers that; QMap keeps its keys sorted, which matches the
    // order of key_files().
    for (const QString& name : key_files()) {
        EXPECT_EQ(read_bytes(QDir(key_dir()).filePath(name)), before.value(name))
            << name.toStdString();
    }
    EXPECT_EQ(key_files(), QStringList(before.keys()));
}

// Fixes which failure is reported when several apply: the password first, then private_key.enc,
// then the salt. The first row lacks all three and must name the password; the third lacks both
// files and must name the key file.
TEST_F(KeyStoreTest, LoadFailuresInTheirOrder) {
    struct Case {
        const char* what;
        bool password;
        bool enc;
        bool salt;
        QString text;
    };
    const Case cases[] = {
        {"no master password, no files", false, false, false, NO_PASSWORD},
        {"no master password, files present", false, true, true, NO_PASSWORD},
        {"no private_key.enc, no salt", true, false, false,
         QStringLiteral("暗号化された秘密鍵ファイルが見つかりません。")},
        {"no salt", true, true, false, QStringLiteral("ソルトファイルが見つかりません。")},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty folder, so files written for the row before cannot hide a
        // missing one.
        QDir(key_dir()).removeRecursively();
        QDir().mkpath(key_dir());
        // Filler of plausible size. The expected texts all concern something absent, so the
        // content must not come into play.
        if (c.enc) write_bytes(encrypted_key_path(), QByteArray(40, 'x'));
        if (c.salt) write_bytes(salt_path(), QByteArray(16, 's'));
        store.secret = c.password ? std::optional(QStringLiteral("pw")) : std::nullopt;
        try {
            load_private_key(ctx);
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.text) << c.what;
        }
    }
}

TEST_F(KeyStoreTest, DamagedFilesFailAsImportAndReplacedPasswordIsNamed) {
    store.secret = QStringLiteral("pw");
    start();
    const QByteArray enc = read_bytes(encrypted_key_path());

    // One trailing space makes a different password and so a different AES key. CFB carries no
    // integrity check: decryption yields other bytes rather than an error, and the load has to
    // recognise this from the result and throw its own error type.
    store.secret = QStringLiteral("pw ");  // the master password was reset since
    try {
        load_private_key(ctx);
        ADD_FAILURE() << "loaded under another master password";
    } catch (const ForeignMasterPasswordError& e) {
        EXPECT_EQ(e.message(), FOREIGN_PASSWORD);
    }

    store.secret = QStringLiteral("pw");
    // The IV and the start of the ciphertext are intact, so the right password still yields the
    // beginning of a PEM. That has to be reported as a failed import, not as a foreign password.
    write_bytes(encrypted_key_path(), enc.left(enc.size() / 2));  // truncated
    // The inner catch checks the message and rethrows, so that EXPECT_THROW still sees the
    // exception and fails if none comes.
    EXPECT_THROW(
        {
            try {
                load_private_key(ctx);
            } catch (const Error& e) {
                EXPECT_TRUE(e.message().startsWith(IMPORT_FAILED)) << e.what();
                throw;
            }
        },
        Error);

    // One byte short of the 16-byte IV, so there is nothing to decrypt and the failure comes
    // before any import; the message must not carry the import prefix.
    write_bytes(encrypted_key_path(), enc.left(15));  // not even an IV
    try {
        load_private_key(ctx);
        ADD_FAILURE() << "loaded a 15-byte file";
    } catch (const Error& e) {
        EXPECT_FALSE(e.message().startsWith(IMPORT_FAILED)) << e.what();
    }
    prompts.expect_drained_and_reset();
}

// An error from the credential store itself must reach the user with its own text, not be taken
// for a password that was never registered.
TEST_F(KeyStoreTest, StoreFailureIsShownByGeneration) {
    store.fail = true;
    start();
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].text,
              GENERATION_FAILED + QStringLiteral("credential store unavailable"));
    EXPECT_TRUE(key_files().isEmpty());
}

// Starts each test with an unencrypted private.pem and its matching public.pem, both written by
// openssl, and no protected key or salt.
class LegacyKeyTest : public KeyStoreTest {
protected:
    void SetUp() override {
        QDir().mkpath(key_dir());
        openssl({QStringLiteral("genrsa"), QStringLiteral("-traditional"), QStringLiteral("-out"),
                 plain_key_path(), QStringLiteral("2048")});
        // Read back from disk because migration is checked against the file's exact bytes, line
        // ends included.
        legacy = read_bytes(plain_key_path());
        openssl({QStringLiteral("rsa"), QStringLiteral("-in"), plain_key_path(),
                 QStringLiteral("-pubout"), QStringLiteral("-out"), public_key_path()});
        legacy_public = read_bytes(public_key_path());
    }
    QByteArray legacy;
    QByteArray legacy_public;
};

TEST_F(LegacyKeyTest, MigratedOnceMasterPasswordIsRegistered) {
    // Without a master password: the error box at each start, and private.pem stays.
    for (int i = 0; i < 2; ++i) {
        start();
        ASSERT_EQ(prompts.calls.size(), 1u);
        EXPECT_EQ(prompts.calls[0].text, GENERATION_FAILED + NO_PASSWORD);
        EXPECT_EQ(read_bytes(plain_key_path()), legacy);
        prompts.expect_drained_and_reset();
    }

    store.secret = QStringLiteral("pw");
    const std::string out = start();
    EXPECT_TRUE(prompts.calls.empty());  // a migration is no generation: no 鍵生成 box
    EXPECT_NE(out.find("秘密鍵を暗号化して保存しました"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(plain_key_path()));
    EXPECT_EQ(QFileInfo(salt_path()).size(), 16);
    EXPECT_EQ(read_bytes(public_key_path()), legacy_public);  // untouched

    EXPECT_EQ(bytes(decrypt_private_key_bytes(ctx)), legacy);  // protected unchanged
    // The bytes were compared above; this shows that they also load as the same key. EVP_PKEY_eq
    // gives 1 only for a match and may give 0 or a negative value otherwise, hence the comparison
    // with 1.
    PKey loaded = load_private_key(ctx);
    PKey original = parse_private_key(SecureBytes::from(legacy));
    EXPECT_EQ(EVP_PKEY_eq(loaded.get(), original.get()), 1);
}

TEST_F(LegacyKeyTest, MigrationOverwritesThePlainKeyBeforeRemovingIt) {
    // A second name for the same inode shows what the removed file's blocks hold afterwards.
    const QString witness = app.path(QStringLiteral("witness.pem"));
    ASSERT_TRUE(hard_link(plain_key_path(), witness));
    store.secret = QStringLiteral("pw");
    start();
    EXPECT_TRUE(prompts.calls.empty());
    EXPECT_FALSE(QFileInfo::exists(plain_key_path()));
    // This holds only if the overwrite goes into the existing file. Writing a new file and
    // renaming it over the old name would leave the key readable through the witness.
    EXPECT_FALSE(read_bytes(witness).contains("PRIVATE KEY"));
    EXPECT_EQ(bytes(decrypt_private_key_bytes(ctx)), legacy);
}

TEST_F(LegacyKeyTest, MigrationReusesSaltAndReplacesProtectedKey) {
    store.secret = QStringLiteral("pw");
    QFile::remove(public_key_path());
    write_bytes(salt_path(), QByteArray(16, '\x5a'));
    // Not a usable protected key. While a plain key is present, migration replaces this file
    // instead of trying to open it, yet keeps the salt that is already there.
    write_bytes(encrypted_key_path(), QByteArray(100, 'x'));
    start();
    EXPECT_TRUE(prompts.calls.empty());
    EXPECT_EQ(read_bytes(salt_path()), QByteArray(16, '\x5a'));
    EXPECT_EQ(bytes(decrypt_private_key_bytes(ctx)), legacy);
    // With public.pem gone too, its public half is rebuilt from the migrated key.
    // (openssl writes CRLF line ends on Windows; the program writes LF everywhere.)
    EXPECT_EQ(read_bytes(public_key_path()) + '\n',
              QByteArray(legacy_public).replace("\r\n", "\n"));
}

// A damaged legacy file must not replace a protected key, nor be deleted.
TEST_F(LegacyKeyTest, UnreadableLegacyKeyLeavesEverythingInPlace) {
    store.secret = QStringLiteral("pw");
    QFile::remove(plain_key_path());
    QFile::remove(public_key_path());
    start();  // a fresh protected pair
    prompts.expect_drained_and_reset();
    const QByteArray good = read_bytes(encrypted_key_path());
    // Half of the PEM keeps its BEGIN line but loses the END marker, so it looks like a key and
    // cannot be parsed. The parse has to come before private_key.enc is replaced and before the
    // plain file is removed.
    write_bytes(plain_key_path(), legacy.left(legacy.size() / 2));

    start();
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_TRUE(prompts.calls[0].text.startsWith(GENERATION_FAILED + IMPORT_FAILED))
        << prompts.calls[0].text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(plain_key_path()));
    EXPECT_EQ(read_bytes(encrypted_key_path()), good);
}

TEST_F(KeyStoreTest, LostPublicKeyIsRebuiltNotReplaced) {
    store.secret = QStringLiteral("pw");
    start();
    prompts.expect_drained_and_reset();
    const QByteArray enc = read_bytes(encrypted_key_path());
    const QByteArray public_pem = read_bytes(public_key_path());
    QFile::remove(public_key_path());

    store.secret.reset();  // not yet possible: the error box, and the protected key is kept
    start();
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].text, GENERATION_FAILED + NO_PASSWORD);
    EXPECT_EQ(read_bytes(encrypted_key_path()), enc);
    EXPECT_FALSE(QFileInfo::exists(public_key_path()));
    prompts.expect_drained_and_reset();

    store.secret = QStringLiteral("pw");
    start();
    EXPECT_TRUE(prompts.calls.empty());
    // Unchanged bytes show that the rebuild only reads the protected key. A new pair here would
    // leave containers sealed for the old public key unopenable.
    EXPECT_EQ(read_bytes(encrypted_key_path()), enc);
    EXPECT_EQ(read_bytes(public_key_path()), public_pem);
}

TEST_F(KeyStoreTest, RegenerationMakesEverythingNew) {
    store.secret = QStringLiteral("pw");
    start();
    prompts.expect_drained_and_reset();
    const QByteArray salt = read_bytes(salt_path());
    const QByteArray enc = read_bytes(encrypted_key_path());
    const QByteArray public_pem = read_bytes(public_key_path());
    // A file the program did not make. The count of 3 after regeneration shows that the folder is
    // emptied, not just its known files replaced.
    write_bytes(QDir(key_dir()).filePath(QStringLiteral("stray.txt")), "x");

    testing::internal::CaptureStdout();
    regenerate_keys(ctx);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].title, QStringLiteral("鍵生成"));
    EXPECT_EQ(key_files().size(), 3);
    EXPECT_NE(read_bytes(salt_path()), salt);
    EXPECT_NE(read_bytes(encrypted_key_path()), enc);
    EXPECT_NE(read_bytes(public_key_path()), public_pem);
    prompts.expect_drained_and_reset();

    // Regeneration clears the folder before the new pair is certain: without a password the old
    // pair is gone as well, and the folder stays empty.
    store.secret.reset();
    regenerate_keys(ctx);
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].text, GENERATION_FAILED + NO_PASSWORD);
    EXPECT_TRUE(QFileInfo(key_dir()).isDir());
    EXPECT_TRUE(key_files().isEmpty());
}

TEST_F(KeyStoreTest, ExportPublicKey) {
    // Not a real widget, so it must never be dereferenced. It serves to show that the owner given
    // to the context reaches the dialogs.
    QWidget* const owner = reinterpret_cast<QWidget*>(0x1);  // only compared
    Context owned = ctx.with_owner(owner);
    export_public_key(owned);  // no key yet: a box and no dialog
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].kind, QStringLiteral("error"));
    EXPECT_EQ(prompts.calls[0].title, QStringLiteral("エラー"));
    EXPECT_EQ(prompts.calls[0].text,
              QStringLiteral("公開鍵が存在しません。先に鍵を生成してください。"));
    prompts.expect_drained_and_reset();

    store.secret = QStringLiteral("pw");
    start();
    prompts.expect_drained_and_reset();
    const QByteArray public_pem = read_bytes(public_key_path());

    prompts.file(QString());  // cancelled: nothing written, nothing shown
    export_public_key(owned);
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].kind, QStringLiteral("save_file"));
    EXPECT_EQ(prompts.calls[0].title, QString());
    EXPECT_EQ(prompts.calls[0].text,
              QStringLiteral("PEM ファイル (*.pem);;すべてのファイル (*.*)"));
    prompts.expect_drained_and_reset();

    // The extension .pem is added only to a name without one: "mine" becomes "mine.pem", while
    // "mine.txt" is kept.
    struct Case {
        QString chosen;
        QString written;
    };
    const Case cases[] = {
        {app.path(QStringLiteral("mine.pem")), app.path(QStringLiteral("mine.pem"))},
        {app.path(QStringLiteral("mine")),
         app.path(QStringLiteral("mine.pem"))},  // default extension
        {app.path(QStringLiteral("mine.txt")), app.path(QStringLiteral("mine.txt"))},
    };
    for (const Case& c : cases) {
        // Written anew for each case because the first two share mine.pem; otherwise the second
        // could pass on the file left by the first.
        write_bytes(c.written, "old content");  // replaced
        prompts.file(c.chosen);
        export_public_key(owned);
        EXPECT_EQ(read_bytes(c.written), public_pem);
        ASSERT_EQ(prompts.calls.size(), 2u);
        EXPECT_EQ(prompts.calls[1].kind, QStringLiteral("info"));
        EXPECT_EQ(prompts.calls[1].title, QStringLiteral("エクスポート完了"));
        EXPECT_EQ(prompts.calls[1].text, QStringLiteral("公開鍵を保存しました：\n") + c.written);
        prompts.expect_drained_and_reset();
    }

    // The missing folder is not created; the failed write ends in an error box after the save
    // dialog, which makes the two calls.
    prompts.file(app.path(QStringLiteral("no/such/folder/k.pem")));
    export_public_key(owned);
    ASSERT_EQ(prompts.calls.size(), 2u);
    EXPECT_EQ(prompts.calls[1].kind, QStringLiteral("error"));
    EXPECT_TRUE(prompts.calls[1].text.startsWith(
        QStringLiteral("公開鍵エクスポート中にエラーが発生しました。\n")));
    for (const auto& call : prompts.calls) EXPECT_EQ(call.owner, owner);
}

}  // namespace
}  // namespace kessvane
