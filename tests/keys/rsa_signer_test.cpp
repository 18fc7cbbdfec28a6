/*
 * Checks file signing and signature verification from both sides: signatures made here must pass
 * openssl, and signatures made by openssl must pass here. A signature lives beside its file as
 * Base64 text under the name from get_signature_filename. Tests first queue the user's answers in
 * inst.prompts, then call the signing or verifying function, then read the recorded calls for
 * order, titles and texts. The recorded calls pile up until expect_drained_and_reset, so a test
 * with several steps resets between them or its counts would include earlier boxes. Alice's key is
 * made once for the suite, while each test gets its own Installation.
 */
#include "keys/rsa_signer.h"

#include <QFile>
#include <QFileInfo>

#include "keys/base64_lenient.h"
#include "keys/key_decryptor.h"
#include "keys/key_store.h"
#include "keys/signature_verification.h"
#include "keys/trusted_keys.h"
#include "keys_test_support.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::keys;
using namespace kessvane::test;

namespace {

// Title of the question that offers to pick a key file after the registered keys have failed to
// verify a signature.
const QString ASK_TITLE = QStringLiteral("公開鍵が見つかりません");

// alice: another installation's key, made by openssl; her signatures come from openssl too.
class SignatureTest : public ::testing::Test {
protected:
    // The directory has to exist before the key, because openssl writes alice's files into it.
    // Making an RSA key is slow, so the suite shares one pair; tests read her files and must not
    // change them.
    static void SetUpTestSuite() {
        tools_ = new QTemporaryDir;
        alice_ = new OpensslKey(make_openssl_key(tools_->path(), QStringLiteral("alice"), 2048));
    }
    // Deleting the QTemporaryDir also removes the directory on disk with alice's key files, so
    // nothing may use her paths after this.
    static void TearDownTestSuite() {
        delete alice_;
        delete tools_;
    }

    // Signs with the installation's own key and returns the path of the file, not of the
    // signature. The success box is checked and cleared here, so the caller starts with an empty
    // record. The check is an EXPECT because gtest's ASSERT macros return without a value and do
    // not compile in a function that returns one.
    QString signed_file(const QString& name, const QByteArray& content) {
        const QString path = inst.file(name);
        write_bytes(path, content);
        sign_file(inst.ctx, path);
        EXPECT_EQ(inst.prompts.of_kind(QStringLiteral("info")).size(), 1u);
        inst.prompts.expect_drained_and_reset();
        return path;
    }

    // `file` with a signature by alice's key, made by `openssl dgst -sha256 -sign`.
    QString alice_signed_file(const QString& name, const QByteArray& content) {
        const QString path = inst.file(name);
        write_bytes(path, content);
        // openssl writes the raw signature bytes; they are turned into Base64 below because that
        // is the form the verification reads.
        const QByteArray sig = openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"),
                                        QStringLiteral("-sign"), alice_->private_pem, path});
        write_bytes(get_signature_filename(path), sig.toBase64());
        return path;
    }

    // The one box of a verification (after any questions the test answered).
    PromptCall only_box() {
        // Questions and file dialogs are left out of the count, so a test that must prove nothing
        // was asked has to look at inst.prompts.calls itself. The record is not cleared. With no
        // box at all the count fails and an empty PromptCall comes back, so the caller's
        // comparisons fail without reading past the end.
        std::vector<PromptCall> boxes;
        for (const PromptCall& c : inst.prompts.calls) {
            if (c.kind == QStringLiteral("info") || c.kind == QStringLiteral("error"))
                boxes.push_back(c);
        }
        EXPECT_EQ(boxes.size(), 1u);
        return boxes.empty() ? PromptCall{} : boxes.back();
    }

    // Static, since gtest builds a new fixture object for each test and the suite's key has to
    // outlive them. The plain member below is rebuilt with each of those objects, so changes to
    // its keys, secret or prompts do not leak into the next test.
    static QTemporaryDir* tools_;
    static OpensslKey* alice_;
    Installation inst;
};

QTemporaryDir* SignatureTest::tools_ = nullptr;
OpensslKey* SignatureTest::alice_ = nullptr;

}  // namespace

TEST(LenientBase64, SkipsForeignCharactersAndRejectsImpossibleLengths) {
    // Four characters carry three bytes, so "QUJD" gives "ABC". Characters outside the alphabet
    // are dropped before the grouping: "QU", three foreign bytes and "JD" still form one group.
    // What remains must be whole groups: "QUJDQ" leaves one character over, and "QQ=" lacks its
    // second padding sign. Empty text is a success with no bytes, which differs from nullopt.
    const struct {
        QByteArray text;
        std::optional<QByteArray> decoded;
    } cases[] = {
        {"", QByteArray()},
        {"QUJD", QByteArray("ABC")},
        {"QU\r\nJD \t", QByteArray("ABC")},
        {"QUI=", QByteArray("AB")},
        {"QQ==", QByteArray("A")},
        {"QQ==QUJD", QByteArray("A")},  // padding ends the data
        {"=QUJD", QByteArray("ABC")},   // a stray "=" is skipped
        {"QU\xe3\x81\x82JD", QByteArray("ABC")},
        {"Q", std::nullopt},
        {"QUJDQ", std::nullopt},
        {"QQ", std::nullopt},
        {"QUI", std::nullopt},
        {"QQ=", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_base64_lenient(c.text), c.decoded) << c.text.toStdString();
    }
    // Seven bytes encode to "AP8Q4P5/gA==". That covers a leading zero byte, bytes above 0x7f, the
    // "/" of the alphabet and double padding in one round trip.
    const QByteArray binary = QByteArray::fromHex("00ff10e0fe7f80");
    EXPECT_EQ(decode_base64_lenient(binary.toBase64()), binary);
}

// Our signature is what openssl checks, and the own key is named on success.
TEST_F(SignatureTest, SignThenVerifyWithOwnKeyAndOpenssl) {
    const QString path = inst.file(QStringLiteral("契約書 café.txt"));
    write_bytes(path, "the whole content\n");
    // An earlier signature is replaced; a link planted at its name is replaced, not followed.
    const QString victim = inst.file(QStringLiteral("victim.txt"));
    write_bytes(victim, "an earlier signature");
    // The first argument is the target and the second the name of the link. Writing through the
    // link would change victim.txt, which is why its content is compared again after signing.
    ASSERT_TRUE(QFile::link(victim, get_signature_filename(path)));
    inst.prompts.file(path);
    sign_current_file(inst.ctx);
    EXPECT_FALSE(QFileInfo(get_signature_filename(path)).isSymLink());
    EXPECT_EQ(read_bytes(victim), "an earlier signature");
    // An ASSERT, since the lines below index into calls and a shorter record would be read out of
    // bounds. The two entries are the file dialog and the success box.
    ASSERT_EQ(inst.prompts.calls.size(), 2u);
    EXPECT_EQ(inst.prompts.calls[0].title, QStringLiteral("署名するファイルを選択してください"));
    EXPECT_EQ(inst.prompts.calls[1].title, QStringLiteral("署名成功"));
    EXPECT_EQ(inst.prompts.calls[1].text, QStringLiteral("✅ 署名を保存しました。\n\nファイル: ") +
                                              path + QStringLiteral(".sig"));
    EXPECT_EQ(inst.prompts.calls[1].owner, nullptr);
    inst.prompts.expect_drained_and_reset();

    const QByteArray sig_text = read_bytes(path + QStringLiteral(".sig"));
    // A 2048-bit RSA signature has 256 bytes. These make 85 full groups and one padded group, 86 *
    // 4 = 344 characters, written as one line without a break at the end.
    EXPECT_EQ(sig_text.size(), 344);
    EXPECT_FALSE(sig_text.contains('\n'));
    const QString raw_sig = inst.file(QStringLiteral("sig.bin"));
    write_bytes(raw_sig, QByteArray::fromBase64(sig_text));
    // With -verify, openssl reports a good signature through exit code 0. Its output is attached
    // so that a failure shows the reason.
    const ToolRun r =
        run_tool(QStringLiteral("openssl"),
                 {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-verify"),
                  public_key_path(), QStringLiteral("-signature"), raw_sig, path});
    EXPECT_EQ(r.exit_code, 0) << r.out.toStdString() << r.err.toStdString();

    inst.prompts.file(path);
    verify_current_file_signature(inst.ctx);
    EXPECT_EQ(inst.prompts.calls[0].title,
              QStringLiteral("署名を検証するファイルを選択してください"));
    const PromptCall box = only_box();
    EXPECT_EQ(box.title, QStringLiteral("検証成功"));
    EXPECT_EQ(box.text, QStringLiteral("署名は有効です。\n署名者: 自分の公開鍵 (FP: %1)")
                            .arg(_sha256_fp(read_bytes(public_key_path()))));
}

TEST_F(SignatureTest, OpensslSignatureWithOurPrivateKeyVerifies) {
    // The opposite direction to the test above: openssl signs with the decrypted own key, and the
    // verification here has to accept it as made by the own key.
    const SecureBytes pem = decrypt_private_key_bytes(inst.ctx);
    const QString key_file = inst.file(QStringLiteral("own_private.pem"));
    write_bytes(key_file, QByteArray(reinterpret_cast<const char*>(pem.data()),
                                     static_cast<qsizetype>(pem.size())));
    const QString path = inst.file(QStringLiteral("data.bin"));
    write_bytes(path, QByteArray(70000, 'z'));
    const QByteArray sig = openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"),
                                    QStringLiteral("-sign"), key_file, path});
    // Line breaks between the Base64 characters do not matter.
    QByteArray text = sig.toBase64();
    // Each inserted break moves the rest by one, so the step is 65 to keep 64 characters per line.
    // For 344 characters the breaks land at 64, 129, 194, 259 and 324, and the last line has 24.
    for (qsizetype at = 64; at < text.size(); at += 65) text.insert(at, '\n');
    write_bytes(get_signature_filename(path), text);
    EXPECT_TRUE(verify_file_signature(inst.ctx, path));
    EXPECT_EQ(only_box().title, QStringLiteral("検証成功"));
}

TEST_F(SignatureTest, ChangedFileOrSignatureFailsAfterOfferingAKeyFile) {
    const QString path = signed_file(QStringLiteral("memo.txt"), "original text");
    const QByteArray good_sig = read_bytes(get_signature_filename(path));
    QByteArray flipped_sig = QByteArray::fromBase64(good_sig);
    // Flips a single bit. The length stays the same and the text still decodes, so the refusal
    // comes from the signature check and not from the Base64 step.
    flipped_sig[100] = static_cast<char>(flipped_sig[100] ^ 0x04);
    // Each signature here is decodable, so the run gets as far as the key question. Cutting 344
    // characters to 340 drops exactly the last group and leaves 255 bytes, and the empty text
    // decodes to zero bytes. Undecodable text ends in another box, tested further down.
    const struct {
        const char* what;
        QByteArray content;
        QByteArray sig;
    } cases[] = {
        {"changed file", "original texT", good_sig},
        {"changed signature", "original text", flipped_sig.toBase64()},
        {"truncated signature", "original text", good_sig.left(340)},
        {"empty signature", "original text", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(path, c.content);
        write_bytes(get_signature_filename(path), c.sig);
        // Declines the offer to pick a key file. The run must then end in the final failure box,
        // which makes two calls: the question and the box.
        inst.prompts.yes_no(false);
        EXPECT_FALSE(verify_file_signature(inst.ctx, path));
        ASSERT_EQ(inst.prompts.calls.size(), 2u);
        EXPECT_EQ(inst.prompts.calls[0].title, ASK_TITLE);
        EXPECT_EQ(inst.prompts.calls[0].text,
                  QStringLiteral("登録済みの公開鍵では検証できませんでした。\n公開鍵ファイルを選択"
                                 "して検証しますか？"));
        EXPECT_EQ(inst.prompts.calls[1].title, QStringLiteral("検証失敗"));
        EXPECT_EQ(inst.prompts.calls[1].text, FINAL_FAILURE);
        inst.prompts.expect_drained_and_reset();
    }
    // Without the fallback nobody is asked.
    EXPECT_FALSE(verify_file_signature(inst.ctx, path, std::nullopt, nullptr, false));
    EXPECT_EQ(only_box().text, FINAL_FAILURE);
}

TEST_F(SignatureTest, UnusableInputsEndInTheirBoxes) {
    const QString path = signed_file(QStringLiteral("a.txt"), "abc");
    // One Base64 character holds six bits, less than a byte, so decoding fails. The signature is
    // then reported as damaged, and no answer is queued because another key could not help.
    write_bytes(get_signature_filename(path), "Q");
    EXPECT_FALSE(verify_file_signature(inst.ctx, path));
    PromptCall box = only_box();
    EXPECT_EQ(box.title, QStringLiteral("署名エラー"));
    EXPECT_EQ(box.text, QStringLiteral("Base64デコード失敗：署名ファイルが破損しています。"));
    inst.prompts.expect_drained_and_reset();

    EXPECT_FALSE(verify_file_signature(inst.ctx, inst.file(QStringLiteral("missing.txt"))));
    EXPECT_EQ(only_box().title, QStringLiteral("検証エラー"));
}

// The dialog takes either half of the pair; a half that is missing is named, in words.
TEST_F(SignatureTest, EitherFileOfThePairIsVerifiedAndAMissingHalfIsNamed) {
    const QString path = signed_file(QStringLiteral("contract.txt"), "terms");
    const QString sig = get_signature_filename(path);
    const QString upper_sig = inst.file(QStringLiteral("upper.txt.SIG"));
    write_bytes(inst.file(QStringLiteral("upper.txt")), "terms");
    // A copied signature stays valid because it covers the content and not the name: upper.txt
    // also holds "terms". Where file names are case-sensitive there is no upper.txt.sig, so the
    // chosen .SIG file itself has to be read.
    write_bytes(upper_sig, read_bytes(sig));
    // gone.txt is never written, so this signature has no file to belong to.
    const QString lone_sig = inst.file(QStringLiteral("gone.txt.sig"));
    write_bytes(lone_sig, read_bytes(sig));
    const QString unsigned_file = inst.file(QStringLiteral("unsigned.txt"));
    write_bytes(unsigned_file, "no signature");
    const struct {
        const char* what;
        QString chosen;
        QString title;
        QString text_starts;
        QString named;
    } cases[] = {
        {"signed file", path, QStringLiteral("検証成功"), QStringLiteral("署名は有効です。"), {}},
        {"its signature", sig, QStringLiteral("検証成功"), QStringLiteral("署名は有効です。"), {}},
        {"signature in upper case", upper_sig, QStringLiteral("検証成功"), {}, {}},
        {"signature whose file is gone", lone_sig, QStringLiteral("検証エラー"),
         QStringLiteral("署名されたファイルが見つかりません:\n"), inst.file(QStringLiteral("gone.txt"))},
        {"file without signature", unsigned_file, QStringLiteral("検証エラー"),
         QStringLiteral("署名ファイルが見つかりません:\n"), unsigned_file + QStringLiteral(".sig")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        inst.prompts.file(c.chosen);
        verify_current_file_signature(inst.ctx);
        const PromptCall box = only_box();
        EXPECT_EQ(box.title, c.title);
        // Any text starts with an empty string, so a case with no text_starts checks the title
        // alone.
        EXPECT_TRUE(box.text.startsWith(c.text_starts)) << box.text.toStdString();
        if (!c.named.isEmpty()) {
            EXPECT_TRUE(box.text.contains(c.named)) << box.text.toStdString();
        }
        // Such a name would appear if the extension were added to a chosen file that already is
        // the signature.
        EXPECT_FALSE(box.text.contains(QStringLiteral(".sig.sig")));
        inst.prompts.expect_drained_and_reset();
    }
}

TEST_F(SignatureTest, SigningWithoutMasterPasswordKeepsTheEarlierSignature) {
    const QString path = inst.file(QStringLiteral("b.txt"));
    write_bytes(path, "content");
    write_bytes(get_signature_filename(path), "old");
    // Takes the master password out of the store, so the private key cannot be decrypted. The
    // failure has to come before the signature file is touched, or "old" would be lost.
    inst.store.secret.reset();
    sign_file(inst.ctx, path);
    const PromptCall box = only_box();
    EXPECT_EQ(box.title, QStringLiteral("署名エラー"));
    EXPECT_EQ(box.text, QStringLiteral("署名作成中にエラーが発生しました。\n❌ "
                                       "keyringにマスターパスワードが登録されていません。"));
    EXPECT_EQ(read_bytes(get_signature_filename(path)), "old");
    inst.prompts.expect_drained_and_reset();

    // A missing file to sign: same box, no signature file.
    inst.store.secret = QStringLiteral("master-pw");
    // The password is back in the store, so this failure comes from the missing file and not from
    // the key.
    sign_file(inst.ctx, inst.file(QStringLiteral("nothing.txt")));
    EXPECT_EQ(only_box().title, QStringLiteral("署名エラー"));
    EXPECT_FALSE(QFile::exists(inst.file(QStringLiteral("nothing.txt.sig"))));
    inst.prompts.expect_drained_and_reset();

    // An empty path stands for a cancelled dialog. The single recorded call is the dialog itself,
    // so cancelling shows no box.
    inst.prompts.file(QString());
    sign_current_file(inst.ctx);
    EXPECT_EQ(inst.prompts.calls.size(), 1u);
}

TEST_F(SignatureTest, SigningAfterMasterPasswordResetSaysWhatToDo) {
    const QString path = inst.file(QStringLiteral("c.txt"));
    write_bytes(path, "content");
    // The private key stays encrypted under the earlier password. The store does have a password
    // this time, so the message must differ from the one for a missing password and point to
    // making a new key pair.
    inst.store.secret = QStringLiteral("a new master password");
    sign_file(inst.ctx, path);
    const PromptCall box = only_box();
    EXPECT_EQ(box.title, QStringLiteral("署名エラー"));
    EXPECT_EQ(box.text,
              QStringLiteral("署名作成中にエラーが発生しました。\n秘密鍵を開けませんでした。"
                             "秘密鍵は別のマスターパスワードで保護されています。"
                             "設定画面から鍵ペアを再生成してください。"));
    EXPECT_FALSE(QFile::exists(get_signature_filename(path)));
    inst.prompts.expect_drained_and_reset();
}

// A key pair that could not be made at start-up (or was removed): 署名する says so, and how to
// mend it, before asking for a file.
TEST_F(SignatureTest, SigningWithNoKeyPairSaysHowToMakeOne) {
    const QString path = inst.file(QStringLiteral("d.txt"));
    write_bytes(path, "content");
    ASSERT_TRUE(QFile::remove(encrypted_key_path()));
    // No file is queued, because the check for the key pair has to come before the dialog. The
    // single recorded call is the error box.
    sign_current_file(inst.ctx);
    ASSERT_EQ(inst.prompts.calls.size(), 1u) << "no file dialog first";
    EXPECT_EQ(inst.prompts.calls[0].kind, QStringLiteral("error"));
    EXPECT_EQ(inst.prompts.calls[0].title, QStringLiteral("署名エラー"));
    EXPECT_EQ(inst.prompts.calls[0].text, no_key_pair_text());
    EXPECT_TRUE(no_key_pair_text().contains(QStringLiteral("鍵ペア再作成")));
    inst.prompts.expect_drained_and_reset();
    // Calling sign_file directly skips the dialog, so it needs the same check itself and must give
    // the same text.
    EXPECT_FALSE(sign_file(inst.ctx, path));
    EXPECT_EQ(only_box().text, no_key_pair_text());
    EXPECT_FALSE(QFile::exists(get_signature_filename(path)));
    inst.prompts.expect_drained_and_reset();
}

TEST_F(SignatureTest, TrustedSignerIsNamedByStoredLabelAndASwappedOwnKeyIsRefused) {
    const QString path = alice_signed_file(QStringLiteral("from_alice.txt"), "hello from alice");
    const QString dir = _trusted_dir();
    // Two entries that are no keys, one unreadable as PEM and one a directory with a .pem name.
    // Import, listing and verification have to get past both, and the first listed key must still
    // be alice's.
    write_bytes(QDir(dir).filePath(QStringLiteral("garbage.pem")), "garbage");
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("folder.pem")));
    const QString alice_copy = inst.file(QStringLiteral("alice.pem"));
    write_bytes(alice_copy, read_bytes(alice_->spki_pem));
    ASSERT_TRUE(import_public_key_from_path(inst.ctx, alice_copy));
    inst.prompts.expect_drained_and_reset();
    const TrustedKey stored = list_trusted_keys().at(0);
    ASSERT_TRUE(stored.label.startsWith(QStringLiteral("alice_")));

    EXPECT_TRUE(verify_file_signature(inst.ctx, path));
    PromptCall box = only_box();
    EXPECT_EQ(box.title, QStringLiteral("検証成功"));
    EXPECT_EQ(box.text, QStringLiteral("署名は有効です。\n署名者: %1\nFP: %2")
                            .arg(stored.label, _sha256_fp(read_bytes(stored.path))));
    EXPECT_EQ(_sha256_fp(read_bytes(stored.path)), stored.fp);
    inst.prompts.expect_drained_and_reset();

    // The same key copied over the own public.pem does not make alice "自分の公開鍵": it is
    // not the other half of the own private key, and the verification says so.
    write_bytes(public_key_path(), read_bytes(stored.path));
    // Alice's key is still in the trusted folder and verified this same file above. The result
    // false therefore shows that a mismatched own pair stops the verification, even when a trusted
    // key would match.
    EXPECT_FALSE(verify_file_signature(inst.ctx, path));
    const PromptCall refused = only_box();
    EXPECT_EQ(refused.title, QStringLiteral("検証エラー"));
    EXPECT_TRUE(refused.text.contains(QStringLiteral("public.pem")));
    EXPECT_FALSE(refused.text.contains(QStringLiteral("自分の公開鍵 (FP")));
}

TEST_F(SignatureTest, CallersKeyIsTriedFirstAndMayBeAPrivateKey) {
    const QString path = alice_signed_file(QStringLiteral("c.txt"), "c");
    // Every file of alice's key, whatever its form, shows the one fingerprint of her key (a
    // private key file: that of its public half).
    const QString crlf = inst.file(QStringLiteral("alice_crlf.pem"));
    write_bytes(crlf, with_crlf(read_bytes(alice_->spki_pem)));
    // The fingerprint is taken over the exported form of the parsed key, not over the file, so
    // line endings and PEM type do not alter it. The parse result is a temporary that lives to the
    // end of the full expression, so the pointer from get() is valid during the call.
    const QString alice_fp =
        _sha256_fp(public_key_pem(parse_rsa_pem(read_bytes(alice_->spki_pem)).key.get()));
    for (const QString& key : {crlf, alice_->private_pem, alice_->pkcs1_pem}) {
        EXPECT_TRUE(verify_file_signature(inst.ctx, path, key));
        EXPECT_EQ(only_box().text,
                  QStringLiteral("署名は有効です。\n公開鍵: %1\nFP: %2").arg(key, alice_fp));
        inst.prompts.expect_drained_and_reset();
    }
    // An unreadable or foreign key of the caller is passed over without a word.
    inst.prompts.yes_no(false);
    // The missing key file causes no box of its own: only_box would count two. The search goes on
    // to the registered keys and then to the question, which is answered with no.
    EXPECT_FALSE(verify_file_signature(inst.ctx, path, inst.file(QStringLiteral("none.pem"))));
    EXPECT_EQ(only_box().text, FINAL_FAILURE);
}

TEST_F(SignatureTest, PickedKeyVerifiesAndCanBeTrusted) {
    const QString path = alice_signed_file(QStringLiteral("d.txt"), "d");
    // The key as openssl writes it ("RSA PUBLIC KEY"): other bytes than its export form, one
    // fingerprint all the same, in the answer and in the trust question.
    const QString exported = inst.file(QStringLiteral("alice_export.pem"));
    write_bytes(exported, read_bytes(alice_->pkcs1_pem));
    QWidget* parent = reinterpret_cast<QWidget*>(0x2);  // only compared, never used
    const QString fp = _sha256_fp(public_key_pem(parse_rsa_pem(read_bytes(exported)).key.get()));
    // Guards the test itself: if the file's own bytes had the same fingerprint as the export form,
    // the checks below could not tell which of the two was shown.
    ASSERT_NE(fp, _sha256_fp(read_bytes(exported)));
    const QString valid = QStringLiteral("署名は有効です。\n鍵: alice_export.pem\nFP: %1").arg(fp);

    // Declining trust: an information box names the key.
    inst.prompts.yes_no(true).file(exported).yes_no(false);
    EXPECT_TRUE(verify_file_signature(inst.ctx, path, std::nullopt, parent));
    ASSERT_EQ(inst.prompts.calls.size(), 4u);
    EXPECT_EQ(inst.prompts.calls[0].owner, parent);
    EXPECT_EQ(inst.prompts.calls[1].title, QStringLiteral("検証に使う公開鍵(.pem)を選択"));
    EXPECT_EQ(inst.prompts.calls[1].text,
              QStringLiteral("PEM 公開鍵 (*.pem);;すべてのファイル (*.*)"));
    EXPECT_EQ(inst.prompts.calls[1].owner, parent);
    EXPECT_EQ(inst.prompts.calls[2].title, QStringLiteral("検証成功"));
    EXPECT_EQ(inst.prompts.calls[2].text,
              valid + QStringLiteral("\n\nこの公開鍵を信頼済みに追加しますか？") +
                  QStringLiteral("\n\n完全なフィンガープリント (SHA-256):\n") +
                  full_fingerprint(public_key_pem(parse_rsa_pem(read_bytes(exported)).key.get())));
    // The default is No, so confirming the box by habit does not add a key. The full fingerprint
    // in the text is there to be compared before answering yes.
    EXPECT_EQ(inst.prompts.calls[2].default_answer, DefaultAnswer::No);
    EXPECT_EQ(inst.prompts.calls[3].text, valid);
    EXPECT_TRUE(list_trusted_keys().empty());
    inst.prompts.expect_drained_and_reset();

    // A file that cannot be read: its own box, then the final failure.
    inst.prompts.yes_no(true).file(inst.file(QStringLiteral("gone.pem")));
    // Unlike a key passed in by the caller, a key the user picked is reported when it cannot be
    // read. That gives two error boxes, so only_box does not fit here.
    EXPECT_FALSE(verify_file_signature(inst.ctx, path, std::nullopt, parent));
    const auto errors = inst.prompts.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].text.startsWith(QStringLiteral("公開鍵の読み込みに失敗しました。\n")));
    EXPECT_EQ(errors[1].text, FINAL_FAILURE);
    inst.prompts.expect_drained_and_reset();

    // Accepting trust: the import reports instead of a second success box, owned by parent.
    inst.prompts.yes_no(true).file(exported).yes_no(true);
    // The signature is valid whatever the answer about trust, so both runs return true. Here the
    // single box is the import's report; an additional success box would fail the count.
    EXPECT_TRUE(verify_file_signature(inst.ctx, path, std::nullopt, parent));
    const PromptCall box = only_box();
    EXPECT_EQ(box.title, QStringLiteral("完了"));
    EXPECT_EQ(box.owner, parent);
    inst.prompts.expect_drained_and_reset();

    // Next time the trusted key answers without a question.
    EXPECT_TRUE(verify_file_signature(inst.ctx, path));
    EXPECT_TRUE(
        only_box().text.startsWith(QStringLiteral("署名は有効です。\n署名者: alice_export_")));
}

// The trust question tells of a trusted key that already goes by the name the picked key would
// be stored under: "alice.pem" may come from anyone.
TEST_F(SignatureTest, TrustQuestionWarnsWhenTheNameIsTakenByAnotherTrustedKey) {
    const QString signed_path = alice_signed_file(QStringLiteral("e.txt"), "e");
    const QString dir = _trusted_dir();
    // The stored name is the label, "_" and 16 hex digits. Without that tail,
    // "alice_0123456789abcdef" is "alice" and clashes, while "alice_x_0123456789abcdef" is
    // "alice_x" and does not. A file placed by hand has no tail and is compared as it stands, and
    // "Alice" matches "ALICE" because case is ignored.
    const struct {
        const char* what;
        QString trusted;    // a file already in the trusted folder, holding another key
        QString picked;     // the name of alice's key file as it came with the signed file
        QString namesakes;  // in the warning; empty for none
    } cases[] = {
        {"other name", QStringLiteral("bob_0123456789abcdef.pem"), QStringLiteral("alice.pem"),
         QString()},
        {"imported under the name", QStringLiteral("alice_0123456789abcdef.pem"),
         QStringLiteral("alice.pem"), QStringLiteral("alice_0123456789abcdef")},
        {"placed by hand, other case", QStringLiteral("Alice.pem"), QStringLiteral("ALICE.pem"),
         QStringLiteral("Alice")},
        {"imported with a longer name", QStringLiteral("alice_x_0123456789abcdef.pem"),
         QStringLiteral("alice.pem"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Any other key: it holds the name, not alice's key.
        const QString held = QDir(dir).filePath(c.trusted);
        // The installation's own public key serves as the other key. It cannot verify alice's
        // signature, so the run still reaches the offer to pick a file.
        write_bytes(held, read_bytes(public_key_path()));
        const QString picked = inst.file(QStringLiteral("mail/") + c.picked);
        write_bytes(picked, read_bytes(alice_->spki_pem));
        inst.prompts.yes_no(true).file(picked).yes_no(false);
        EXPECT_TRUE(verify_file_signature(inst.ctx, signed_path));
        ASSERT_EQ(inst.prompts.of_kind(QStringLiteral("ask_yes_no")).size(), 2u);
        // The first yes/no question offers to pick a key file; the second asks about trust and is
        // the one that may carry the warning.
        const QString question = inst.prompts.of_kind(QStringLiteral("ask_yes_no"))[1].text;
        const QString label = name_without_extension(c.picked);
        // Compares two truth values, so one statement covers both kinds of case: the exact warning
        // must be there if a namesake is expected and absent if not. The check for the sign alone
        // below also catches a warning in other words.
        EXPECT_EQ(question.contains(
                      QStringLiteral("⚠ 同じ名前「%1」の別の公開鍵が既に信頼済みです (%2)。")
                          .arg(label, c.namesakes)),
                  !c.namesakes.isEmpty())
            << question.toStdString();
        EXPECT_EQ(question.contains(u'⚠'), !c.namesakes.isEmpty());
        inst.prompts.expect_drained_and_reset();
        // The trusted folder lasts through the loop, so a file left behind would be a namesake in
        // the following cases.
        QFile::remove(held);
    }
}
