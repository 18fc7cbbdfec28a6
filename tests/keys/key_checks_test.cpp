// Keys are examined before they are used or believed: public keys too weak to encrypt to or to
// trust, and an own public.pem that is not the other half of the own private key.
#include <QFile>
#include <QFileInfo>

#include "keys/key_decryptor.h"
#include "keys/rqel_file.h"
#include "keys/rsa_decryptor.h"
#include "keys/rsa_encryptor.h"
#include "keys/rsa_signer.h"
#include "keys/signature_verification.h"
#include "keys/trusted_keys.h"
#include "keys_test_support.h"
#include "platform/errors.h"
#include "platform/work.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::keys;
using namespace kessvane::test;

namespace {

// Keys made once for the file: by openssl where it will make them, by hand where it will not.
struct KeySet {
    QTemporaryDir dir;
    OpensslKey k2048 = make_openssl_key(dir.path(), QStringLiteral("k2048"), 2048);
    OpensslKey k1024 = make_openssl_key(dir.path(), QStringLiteral("k1024"), 1024);
    QString e3_private = QDir(dir.path()).filePath(QStringLiteral("e3.key"));

    KeySet() {
        openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                 QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048"),
                 QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_pubexp:3"),
                 QStringLiteral("-out"), e3_private});
    }
};

KeySet* keys_ = nullptr;

// How a signature that the key accepts is made, when one can be.
enum class Signer { Openssl, ForgedForE1, None };

struct KeyCase {
    const char* name;
    std::function<QByteArray()> public_pem;
    std::function<QString()> private_key;  // for Signer::Openssl
    Signer signer;
    QString flaw;  // the text the user reads; empty for a key fit for use
};

QString signed_by(const KeyCase& c, const QString& path, const QByteArray& content) {
    write_bytes(path, content);
    QByteArray sig;
    if (c.signer == Signer::Openssl) {
        sig = openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"),
                       c.private_key(), path});
    } else {
        sig = forged_signature_for_e1(content, 256);
    }
    write_bytes(get_signature_filename(path), sig.toBase64());
    return path;
}

std::vector<KeyCase> key_cases() {
    const QString weak_e = QStringLiteral("公開指数が不正です (e=%1)。65537以上の奇数が必要です。");
    return {
        {"2048 bit, e 65537", [] { return read_bytes(keys_->k2048.spki_pem); },
         [] { return keys_->k2048.private_pem; }, Signer::Openssl, QString()},
        {"1024 bit, e 65537", [] { return read_bytes(keys_->k1024.spki_pem); },
         [] { return keys_->k1024.private_pem; }, Signer::Openssl,
         QStringLiteral("鍵長が短すぎます (1024 bit)。2048bit以上を推奨。")},
        {"2048 bit, e 3", [] { return public_key_with(keys_->e3_private, 3); },
         [] { return keys_->e3_private; }, Signer::Openssl, weak_e.arg(3)},
        {"2048 bit, e 1",
         [] { return public_key_with(keys_->k2048.private_pem, 1); },
         {},
         Signer::ForgedForE1,
         weak_e.arg(1)},
        {"2048 bit, even e",
         [] { return public_key_with(keys_->k2048.private_pem, 65536); },
         {},
         Signer::None,
         weak_e.arg(65536)},
        {"2048 bit, even modulus",
         [] { return public_key_with(keys_->k2048.private_pem, 65537, true); },
         {},
         Signer::None,
         QStringLiteral("公開鍵の値が不正です（鍵の検査に失敗しました）。")},
    };
}

class UnfitKeys : public ::testing::TestWithParam<KeyCase> {
protected:
    static void SetUpTestSuite() { keys_ = new KeySet; }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }
    Installation inst;
};

}  // namespace

// One key per case, met as a stranger may bring it: a file to import, a recipient placed in the
// trusted folder by hand, the key that accepts a signature.
TEST_P(UnfitKeys, AreRefusedForImportEncryptionAndVerification) {
    const KeyCase& c = GetParam();
    const bool fit = c.flaw.isEmpty();
    const QString key_file = inst.file(QStringLiteral("sender.pem"));
    write_bytes(key_file, c.public_pem());

    // Import: the key's flaw in the import's error box, nothing stored.
    EXPECT_EQ(import_public_key_from_path(inst.ctx, key_file), fit);
    ASSERT_EQ(inst.prompts.calls.size(), 1u);
    EXPECT_EQ(inst.prompts.calls[0].title, fit ? QStringLiteral("完了") : QStringLiteral("エラー"));
    if (!fit) {
        EXPECT_EQ(inst.prompts.calls[0].text, c.flaw);
    }
    EXPECT_EQ(list_trusted_keys().size(), fit ? 1u : 0u);
    inst.prompts.expect_drained_and_reset();
    for (const TrustedKey& k : list_trusted_keys()) QFile::remove(k.path);

    // Encryption for the key placed in the trusted folder by hand: no file key wrapped for it.
    const QString by_hand = QDir(_trusted_dir()).filePath(QStringLiteral("by_hand.pem"));
    write_bytes(by_hand, c.public_pem());
    const QString source = inst.file(QStringLiteral("secret.txt"));
    write_bytes(source, "for the owner's eyes");
    inst.prompts.file(source).item(1);
    if (fit) {
        EXPECT_EQ(encrypt_file_with_dialog(inst.ctx), source + QStringLiteral(".rqel"));
    } else {
        try {
            encrypt_file_with_dialog(inst.ctx);
            ADD_FAILURE() << "encrypted for an unfit key";
        } catch (const UnfitKeyError& e) {
            EXPECT_TRUE(
                e.message().endsWith(QStringLiteral("この公開鍵は使用できません。") + c.flaw))
                << e.what();
        }
        EXPECT_FALSE(QFile::exists(source + QStringLiteral(".rqel")));
    }
    inst.prompts.expect_drained_and_reset();

    if (c.signer == Signer::None) return;
    const QString signed_file =
        signed_by(c, inst.file(QStringLiteral("signed.txt")), "signed by the sender");

    // The trusted key placed by hand accepts the signature only when it is fit.
    EXPECT_EQ(verify_file_signature(inst.ctx, signed_file, std::nullopt, nullptr, false), fit);
    ASSERT_EQ(inst.prompts.calls.size(), 1u);
    EXPECT_EQ(inst.prompts.calls[0].title,
              fit ? QStringLiteral("検証成功") : QStringLiteral("検証失敗"));
    inst.prompts.expect_drained_and_reset();

    // The key file picked by the user: refused with its flaw before any trust question.
    QFile::remove(by_hand);
    inst.prompts.yes_no(true).file(key_file);
    if (fit) inst.prompts.yes_no(false);
    EXPECT_EQ(verify_file_signature(inst.ctx, signed_file), fit);
    const auto errors = inst.prompts.of_kind(QStringLiteral("error"));
    if (fit) {
        EXPECT_TRUE(errors.empty());
    } else {
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0].text, QStringLiteral("公開鍵の読み込みに失敗しました。\n%1: "
                                                 "この公開鍵は使用できません。%2")
                                      .arg(QDir::toNativeSeparators(key_file), c.flaw));
        EXPECT_EQ(errors[1].text, FINAL_FAILURE);
    }
    inst.prompts.expect_drained_and_reset();
}

INSTANTIATE_TEST_SUITE_P(Keys, UnfitKeys, ::testing::ValuesIn(key_cases()),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.remove(u' ').remove(u',');
                             return name.toStdString();
                         });

// Another key's public.pem in the key folder: every use of it as the owner's key stops with
// the same clear text, while the owner's private key is still there.
class ForeignPublicPem : public ::testing::Test {
protected:
    static void SetUpTestSuite() { keys_ = new KeySet; }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }

    void SetUp() override {
        own_container = inst.file(QStringLiteral("mine.txt.rqel"));
        write_bytes(inst.file(QStringLiteral("mine.txt")), "sealed for me");
        seal_file_for_key(load_rsa_key(public_key_path()).get(),
                          inst.file(QStringLiteral("mine.txt")), own_container, Work());
        QFile::remove(inst.file(QStringLiteral("mine.txt")));
        own_public = read_bytes(public_key_path());
        write_bytes(public_key_path(), read_bytes(keys_->k2048.spki_pem));
    }

    static QString foreign_text() {
        return QStringLiteral(
            "鍵フォルダの公開鍵 (public.pem) が自分の秘密鍵と対になっていません。");
    }

    Installation inst;
    QString own_container;
    QByteArray own_public;
};

TEST_F(ForeignPublicPem, IsRefusedWhereverItWouldStandForTheOwner) {
    const QString doc = inst.file(QStringLiteral("doc.txt"));
    write_bytes(doc, "a document");
    const struct {
        const char* what;
        std::function<void()> run;
        QString box_title;  // empty: the failure is thrown to the caller
        QString box_start;
        QString not_written;
    } cases[] = {
        {"decrypt",
         [&] { EXPECT_EQ(decrypt_file_with_dialog(inst.ctx, own_container), std::nullopt); },
         QStringLiteral("復号エラー"), QStringLiteral("復号に失敗しました: ") + foreign_text(),
         inst.file(QStringLiteral("mine.txt"))},
        {"sign", [&] { EXPECT_FALSE(sign_file(inst.ctx, doc)); }, QStringLiteral("署名エラー"),
         QStringLiteral("署名作成中にエラーが発生しました。\n") + foreign_text(),
         get_signature_filename(doc)},
        {"encrypt to self",
         [&] {
             inst.prompts.file(doc).item(0);
             EXPECT_THROW(encrypt_file_with_dialog(inst.ctx), ForeignPublicKeyError);
         },
         QString(), QString(), doc + QStringLiteral(".rqel")},
        {"export the public key", [&] { export_public_key(inst.ctx); }, QStringLiteral("エラー"),
         QStringLiteral("公開鍵エクスポート中にエラーが発生しました。\n") + foreign_text(),
         QString()},
        {"verify its signature",
         [&] {
             write_bytes(get_signature_filename(doc),
                         openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"),
                                  QStringLiteral("-sign"), keys_->k2048.private_pem, doc})
                             .toBase64());
             EXPECT_FALSE(verify_file_signature(inst.ctx, doc));
             QFile::remove(get_signature_filename(doc));
         },
         QStringLiteral("検証エラー"),
         QStringLiteral("検証中にエラーが発生しました。\n") + foreign_text(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        if (!c.box_title.isEmpty()) {
            ASSERT_EQ(inst.prompts.calls.size(), 1u) << "no dialog before the refusal";
            EXPECT_EQ(inst.prompts.calls[0].title, c.box_title);
            EXPECT_TRUE(inst.prompts.calls[0].text.startsWith(c.box_start))
                << inst.prompts.calls[0].text.toStdString();
            EXPECT_TRUE(
                inst.prompts.calls[0].text.contains(QDir::toNativeSeparators(public_key_path())));
        }
        if (!c.not_written.isEmpty()) {
            EXPECT_FALSE(QFile::exists(c.not_written));
        }
        inst.prompts.expect_drained_and_reset();
    }

    // What the message advises: without public.pem the next start rebuilds it from the
    // private key, and the owner's container opens again.
    QFile::remove(public_key_path());
    generate_keys(inst.ctx);
    EXPECT_EQ(read_bytes(public_key_path()), own_public);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(decrypt_file_with_dialog(inst.ctx, own_container),
              inst.file(QStringLiteral("mine.txt")));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_bytes(inst.file(QStringLiteral("mine.txt"))), "sealed for me");
    inst.prompts.expect_drained_and_reset();
}

// With no private key to hold it against, public.pem is used as it stands: encrypting to
// oneself never needed the master password and still does not.
TEST_F(ForeignPublicPem, GoesUncheckedWhereThePrivateKeyCannotBeLoaded) {
    inst.store.secret.reset();
    const QString doc = inst.file(QStringLiteral("doc.txt"));
    write_bytes(doc, "a document");
    inst.prompts.file(doc).item(0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(encrypt_file_with_dialog(inst.ctx), doc + QStringLiteral(".rqel"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[WARN] public.pem not checked against the private key"), std::string::npos)
        << err;
    inst.prompts.expect_drained_and_reset();
}
