// kessvane-cli's RSA-mode, signature and key commands, run as a user would run them.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "auth/keychain_store.h"
#include "keys/rqel_file.h"
#include "keys/rsa_decryptor.h"
#include "keys/rsa_encryptor.h"
#include "keys/rsa_signer.h"
#include "keys/trusted_keys.h"
#include "keys_test_support.h"
#include "platform/work.h"
#include "storage/settings_db.h"

using namespace kessvane;
using namespace kessvane::storage;
using namespace kessvane::keys;
using namespace kessvane::auth;
using namespace kessvane::test;

namespace {

// Runs kessvane-cli without a terminal, with the test's APPDATA: on POSIX in a session of its
// own; a Windows program started with pipes has no console to ask on. Its lines end in LF here
// whatever the system's line ends.
ToolRun cli(const QStringList& args) {
#ifdef _WIN32
    ToolRun r = run_tool(QStringLiteral(KV_CLI), args);
    r.out.replace("\r\n", "\n");
    r.err.replace("\r\n", "\n");
    return r;
#else
    return run_tool(QStringLiteral("setsid"), QStringList{QStringLiteral(KV_CLI)} + args);
#endif
}

class CliKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tools_ = new QTemporaryDir;
        alice_ = new OpensslKey(make_openssl_key(tools_->path(), QStringLiteral("alice"), 2048));
        short_ = new OpensslKey(make_openssl_key(tools_->path(), QStringLiteral("short"), 1024));
    }
    static void TearDownTestSuite() {
        delete alice_;
        delete short_;
        delete tools_;
    }
    void SetUp() override { save_master_password_setting(false); }

    QString file(const QString& name, const QByteArray& bytes) {
        const QString p = inst.file(name);
        write_bytes(p, bytes);
        return p;
    }

    static QTemporaryDir* tools_;
    static OpensslKey* alice_;
    static OpensslKey* short_;
    Installation inst;
};

QTemporaryDir* CliKeys::tools_ = nullptr;
OpensslKey* CliKeys::alice_ = nullptr;
OpensslKey* CliKeys::short_ = nullptr;

}  // namespace

TEST_F(CliKeys, ImportListExportDelete) {
    ToolRun r = cli({QStringLiteral("keys"), QStringLiteral("import"), alice_->spki_pem});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(r.out).startsWith(QStringLiteral("完了: 公開鍵をインポートしました。")));

    r = cli({QStringLiteral("keys"), QStringLiteral("import"), short_->spki_pem});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("鍵長が短すぎます (1024 bit)")));

    const TrustedKey k = list_trusted_keys().at(0);
    r = cli({QStringLiteral("keys"), QStringLiteral("list")});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(QString::fromUtf8(r.out),
              QStringLiteral("%1\t2048\t%2\t%3\n").arg(k.label, k.fp, printed(k.path)));

    const QString out = inst.file(QStringLiteral("mine.pem"));
    r = cli({QStringLiteral("keys"), QStringLiteral("export-public"), out});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_bytes(out), read_bytes(public_key_path()));

    r = cli({QStringLiteral("keys"), QStringLiteral("delete"), QStringLiteral("nobody")});
    EXPECT_EQ(r.exit_code, 2);
    r = cli({QStringLiteral("keys"), QStringLiteral("delete"), k.label});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(k.path));

    r = cli({QStringLiteral("keys"), QStringLiteral("remove")});
    EXPECT_EQ(r.exit_code, 2);
}

TEST_F(CliKeys, RsaEncryptForSelfLabelOrKeyFile) {
    ASSERT_TRUE(import_public_key_from_path(inst.ctx, alice_->spki_pem));
    inst.prompts.expect_drained_and_reset();
    const QString label = list_trusted_keys().at(0).label;
    const QString src = file(QStringLiteral("a.txt"), "for the record");

    ToolRun r =
        cli({QStringLiteral("rsa-encrypt"), QStringLiteral("--to"), QStringLiteral("self"), src});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out), printed(src + QStringLiteral(".rqel")) + u'\n');
    ::testing::internal::CaptureStdout();
    const QString opened = inst.file(QStringLiteral("opened.txt"));
    EXPECT_EQ(decrypt_rsa_file(inst.ctx, src + QStringLiteral(".rqel"), opened, {}, {}), opened);
    EXPECT_EQ(read_bytes(opened), QByteArray("for the record"));
    ::testing::internal::GetCapturedStdout();

    // For alice, by her trusted key's name (with or without .pem), by its fingerprint as the
    // key list shows it (or its first 16 digits, any case) and by her key file: her key opens
    // it (openssl), ours does not.
    const TrustedKey trusted = list_trusted_keys().at(0);
    const QStringList identities{label, QFileInfo(trusted.path).fileName(), trusted.fp,
                                 trusted.fp.left(23).toUpper(), alice_->spki_pem};
    for (const QString& to : identities) {
        r = cli({QStringLiteral("rsa-encrypt"), QStringLiteral("--to"), to, src});
        ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
        const QString wrapped = inst.file(QStringLiteral("w.bin"));
        write_bytes(wrapped, read_bytes(src + QStringLiteral(".rqel")).mid(4, 256));
        EXPECT_EQ(
            openssl({QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"),
                     QStringLiteral("-inkey"), alice_->private_pem, QStringLiteral("-in"), wrapped,
                     QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:oaep"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("rsa_oaep_md:sha256"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("rsa_mgf1_md:sha256")})
                .size(),
            32);
    }

    // What the key chooser shows is no identity, nor is a fingerprint too short to tell.
    QFile::remove(src + QStringLiteral(".rqel"));
    for (const QString& to : {QStringLiteral("nobody"), QStringLiteral("Trusted: ") + label,
                              QStringLiteral("自分の公開鍵"), trusted.fp.left(11)}) {
        r = cli({QStringLiteral("rsa-encrypt"), QStringLiteral("--to"), to, src});
        EXPECT_EQ(r.exit_code, 2) << to.toStdString();
        EXPECT_FALSE(QFile::exists(src + QStringLiteral(".rqel")));
    }

    // Key files no import has examined: a private key, and public keys too weak to encrypt
    // to (with e = 1 the file key would lie in the .rqel in the clear).
    const struct {
        QString key_file;
        QString says;
    } refused[] = {
        {short_->private_pem, QStringLiteral("公開鍵ではありません")},
        {short_->spki_pem,
         QStringLiteral("この公開鍵は使用できません。鍵長が短すぎます (1024 bit)")},
        {file(QStringLiteral("e1.pem"), public_key_with(alice_->private_pem, 1)),
         QStringLiteral("この公開鍵は使用できません。公開指数が不正です (e=1)")},
        {file(QStringLiteral("e3.pem"), public_key_with(alice_->private_pem, 3)),
         QStringLiteral("この公開鍵は使用できません。公開指数が不正です (e=3)")},
    };
    for (const auto& c : refused) {
        r = cli({QStringLiteral("rsa-encrypt"), QStringLiteral("--to"), c.key_file, src});
        EXPECT_EQ(r.exit_code, 5) << c.key_file.toStdString();
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(c.says)) << r.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(r.err).count(printed(c.key_file)), 1) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(src + QStringLiteral(".rqel")));
    }
}

// A .rqel anyone could have made does not replace the owner's file of the same name unless
// --force says so; the refusal comes before the private key is needed.
TEST_F(CliKeys, RsaDecryptKeepsAnExistingFileWithoutForce) {
    const QString own = file(QStringLiteral("invoice.pdf"), "the owner's invoice");
    const QString container = own + QStringLiteral(".rqel");
    const QString stranger = file(QStringLiteral("stranger.pdf"), "from a stranger");
    seal_file_for_key(load_rsa_key(public_key_path()).get(), stranger, container, Work());

    ToolRun r = cli({QStringLiteral("rsa-decrypt"), container});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(
        QStringLiteral("%1: 復号先のファイルが既に存在します。上書きするには --force を指定して"
                       "ください")
            .arg(printed(own))))
        << r.err.toStdString();
    EXPECT_EQ(read_bytes(own), "the owner's invoice");

    r = cli({QStringLiteral("rsa-decrypt"), QStringLiteral("--help")});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(QString::fromUtf8(r.out).contains(QStringLiteral("--force")));
    EXPECT_TRUE(QString::fromUtf8(r.out).contains(
        QStringLiteral("復号先に同じ名前のファイルがあっても上書きします")));
}

TEST_F(CliKeys, VerifyWithOwnOrNamedKey) {
    const QString mine = file(QStringLiteral("mine.txt"), "signed here");
    sign_file(inst.ctx, mine);
    inst.prompts.expect_drained_and_reset();
    ToolRun r = cli({QStringLiteral("verify"), mine});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(r.out).contains(QStringLiteral("自分の公開鍵")));
    // A signature whose suffix is written in capitals is found beside the file all the same.
    ASSERT_TRUE(QFile::rename(get_signature_filename(mine), mine + QStringLiteral(".SIG")));
    r = cli({QStringLiteral("verify"), mine});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    ASSERT_TRUE(QFile::rename(mine + QStringLiteral(".SIG"), get_signature_filename(mine)));

    const QString hers = file(QStringLiteral("hers.txt"), "signed by alice");
    write_bytes(get_signature_filename(hers),
                openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"),
                         alice_->private_pem, hers})
                    .toBase64());
    r = cli({QStringLiteral("verify"), hers});
    EXPECT_EQ(r.exit_code, 6) << "no known key accepts it";
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("検証失敗")));
    r = cli({QStringLiteral("verify"), hers, QStringLiteral("--key"), alice_->spki_pem});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();

    r = cli({QStringLiteral("verify"), inst.file(QStringLiteral("unsigned.txt"))});
    EXPECT_EQ(r.exit_code, 2);

    write_bytes(get_signature_filename(hers), "not * base64 *");
    r = cli({QStringLiteral("verify"), hers, QStringLiteral("--key"), alice_->spki_pem});
    EXPECT_EQ(r.exit_code, 4) << "a signature file that holds no signature is damaged";
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("Base64デコード失敗")));
}

// Signing and decrypting read the master password from the real credential store.
TEST_F(CliKeys, SignAndRsaDecryptWithTheCredentialStore) {
    if (!qEnvironmentVariableIsSet("KV_SECRET_SERVICE")) {
        GTEST_SKIP() << "no Secret Service here; scripts/test.sh provides one";
    }
    KeychainStore keychain;
    keychain.write(inst.store.secret.value());
    const QString src = file(QStringLiteral("doc.txt"), "round trip");
    ToolRun r = cli({QStringLiteral("sign"), src});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(read_bytes(src + QStringLiteral(".sig")).size(), 344);
    r = cli({QStringLiteral("rsa-encrypt"), QStringLiteral("--to"), QStringLiteral("self"), src});
    ASSERT_EQ(r.exit_code, 0);
    QFile::remove(src);
    r = cli({QStringLiteral("rsa-decrypt"), src + QStringLiteral(".rqel")});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(read_bytes(src), "round trip");

    // The decrypted file is there now: only --force replaces it, with owner-only bits.
    write_bytes(src, "changed since");
    r = cli({QStringLiteral("rsa-decrypt"), src + QStringLiteral(".rqel")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_bytes(src), "changed since");
    r = cli(
        {QStringLiteral("rsa-decrypt"), QStringLiteral("--force"), src + QStringLiteral(".rqel")});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(read_bytes(src), "round trip");
    EXPECT_TRUE(only_its_owner_may_open(src));

    // A script tells a container sealed for someone else from one altered after sealing, and
    // a run with both from either.
    const QString for_alice = file(QStringLiteral("for-alice.txt"), "hers");
    seal_file_for_key(load_rsa_key(alice_->spki_pem).get(), for_alice,
                      for_alice + QStringLiteral(".rqel"), Work());
    QFile::remove(for_alice);
    QByteArray altered = read_bytes(src + QStringLiteral(".rqel"));
    altered[altered.size() - 20] = static_cast<char>(altered[altered.size() - 20] ^ 1);
    const QString damaged = file(QStringLiteral("damaged.txt.rqel"), altered);
    // A file key of 16 bytes, wrapped for the own key: whoever made the file did not make it
    // as a .rqel is made.
    QByteArray short_key = read_bytes(src + QStringLiteral(".rqel"));
    const QByteArray wrapped16 =
        rsa_oaep_wrap(load_rsa_key(public_key_path()).get(), SecureBytes(16));
    ASSERT_EQ(wrapped16.size(), 256);
    short_key.replace(4, wrapped16.size(), wrapped16);
    const QString short_keyed = file(QStringLiteral("short.txt.rqel"), short_key);
    const QString damaged_line = QStringLiteral("復号エラー: 復号に失敗しました: ");
    const struct {
        QStringList containers;
        int status;
        QString says;
    } outcomes[] = {
        {{for_alice + QStringLiteral(".rqel")}, 3, {}},
        {{damaged}, 4, damaged_line},
        {{short_keyed}, 4, damaged_line + QStringLiteral("ファイル鍵の長さが不正です")},
        {{for_alice + QStringLiteral(".rqel"), damaged}, 1, {}},
    };
    for (const auto& c : outcomes) {
        r = cli(QStringList{QStringLiteral("rsa-decrypt")} + c.containers);
        EXPECT_EQ(r.exit_code, c.status) << c.containers.join(u' ').toStdString();
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(c.says)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(for_alice));
        EXPECT_FALSE(QFile::exists(inst.file(QStringLiteral("damaged.txt"))));
        EXPECT_FALSE(QFile::exists(inst.file(QStringLiteral("short.txt"))));
    }

    // Another key's public.pem in the key folder stands for nobody: each use of it as the
    // owner's key stops with a clear line, and nothing is written.
    const QByteArray own_public = read_bytes(public_key_path());
    write_bytes(public_key_path(), read_bytes(alice_->spki_pem));
    const QString exported = inst.file(QStringLiteral("exported.pem"));
    const QString other = file(QStringLiteral("other.txt"), "for me alone");
    QFile::remove(src + QStringLiteral(".sig"));
    const QList<QStringList> uses{
        {QStringLiteral("rsa-encrypt"), QStringLiteral("--to"), QStringLiteral("self"), other},
        {QStringLiteral("keys"), QStringLiteral("export-public"), exported},
        {QStringLiteral("sign"), src},
    };
    for (const QStringList& use : uses) {
        r = cli(use);
        // One status for one situation, whichever command meets it; one line that names the
        // file once.
        const QString err = QString::fromUtf8(r.err);
        EXPECT_EQ(r.exit_code, 5) << use.join(u' ').toStdString();
        EXPECT_TRUE(err.contains(
            QStringLiteral("鍵フォルダの公開鍵 (public.pem) が自分の秘密鍵と対になっていません。")))
            << r.err.toStdString();
        EXPECT_EQ(err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("\\x0a"))) << r.err.toStdString();
        EXPECT_EQ(err.count(printed(public_key_path())), 1) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(other + QStringLiteral(".rqel")));
    EXPECT_FALSE(QFile::exists(exported));
    EXPECT_FALSE(QFile::exists(src + QStringLiteral(".sig")));
    write_bytes(public_key_path(), own_public);

    keychain.write(QStringLiteral("another"));
    QFile::remove(src);
    r = cli({QStringLiteral("rsa-decrypt"), src + QStringLiteral(".rqel")});
    EXPECT_EQ(r.exit_code, 5) << "the private key does not open under this master password";
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("復号に失敗しました")));
    EXPECT_FALSE(QFile::exists(src));
    keychain.remove();
}

// check needs no key for the layout of a .rqel, and the public keys alone for a .sig; the
// read-back of rsa-encrypt --verify uses the file key it has just used.
TEST_F(CliKeys, CheckJudgesSealedContainersAndSignaturesWithoutPrivateKeys) {
    const QString src = file(QStringLiteral("doc.txt"), QByteArray(100000, 'd'));
    ToolRun r = cli({QStringLiteral("rsa-encrypt"), QStringLiteral("--to"), alice_->spki_pem,
                     QStringLiteral("--verify"), src});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out), printed(src + QStringLiteral(".rqel")) + u'\n');
    write_bytes(inst.file(QStringLiteral("junk.rqel")), "not sealed");

    const QString mine = file(QStringLiteral("mine.txt"), "signed here");
    sign_file(inst.ctx, mine);
    inst.prompts.expect_drained_and_reset();
    const QString hers = file(QStringLiteral("hers.txt"), "signed by alice");
    write_bytes(get_signature_filename(hers),
                openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"),
                         alice_->private_pem, hers})
                    .toBase64());
    write_bytes(inst.file(QStringLiteral("orphan.txt.sig")),
                read_bytes(get_signature_filename(mine)));
    write_bytes(inst.file(QStringLiteral("changed.txt")), "changed");
    write_bytes(inst.file(QStringLiteral("changed.txt.sig")),
                read_bytes(get_signature_filename(mine)));

    const QString folder = inst.app.root();
    auto status_of = [](const QJsonDocument& doc, const QString& name) {
        for (const QJsonValue& f : doc[QStringLiteral("files")].toArray()) {
            const QString path = QDir::fromNativeSeparators(f[QStringLiteral("path")].toString());
            if (path.endsWith(u'/' + name)) {
                return f[QStringLiteral("status")].toString() + u'|' +
                       f[QStringLiteral("reason")].toString();
            }
        }
        return QStringLiteral("missing");
    };
    r = cli(
        {QStringLiteral("check"), QStringLiteral("--recursive"), QStringLiteral("--json"), folder});
    EXPECT_EQ(r.exit_code, 1) << r.err.toStdString();
    QJsonDocument doc = QJsonDocument::fromJson(r.out);
    EXPECT_TRUE(status_of(doc, QStringLiteral("doc.txt.rqel")).startsWith(u"healthy|"));
    EXPECT_TRUE(status_of(doc, QStringLiteral("junk.rqel")).startsWith(u"unhealthy|"));
    EXPECT_EQ(status_of(doc, QStringLiteral("mine.txt.sig")),
              QStringLiteral("healthy|署名者: 自分の公開鍵"));
    EXPECT_TRUE(status_of(doc, QStringLiteral("hers.txt.sig")).startsWith(u"unhealthy|"))
        << "alice is not trusted yet";
    EXPECT_TRUE(status_of(doc, QStringLiteral("changed.txt.sig")).startsWith(u"unhealthy|"));
    EXPECT_TRUE(status_of(doc, QStringLiteral("orphan.txt.sig")).startsWith(u"unverified|"));

    ASSERT_TRUE(import_public_key_from_path(inst.ctx, alice_->spki_pem));
    inst.prompts.expect_drained_and_reset();
    const QString label = list_trusted_keys().at(0).label;
    r = cli({QStringLiteral("check"), QStringLiteral("--json"), get_signature_filename(hers),
             get_signature_filename(mine), src + QStringLiteral(".rqel"),
             inst.file(QStringLiteral("orphan.txt.sig"))});
    EXPECT_EQ(r.exit_code, 0) << "a signature with nothing beside it fails nothing";
    doc = QJsonDocument::fromJson(r.out);
    EXPECT_EQ(status_of(doc, QStringLiteral("hers.txt.sig")),
              QStringLiteral("healthy|署名者: ") + label);
    EXPECT_EQ(doc[QStringLiteral("summary")].toObject(),
              (QJsonObject{{QStringLiteral("checked"), 4},
                           {QStringLiteral("healthy"), 3},
                           {QStringLiteral("unhealthy"), 0},
                           {QStringLiteral("unverified"), 1}}));
}
