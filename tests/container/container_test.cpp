/*
 * Encrypts and decrypts real files through the calls the dialogs lead to, then checks what is on
 * disk and which boxes were shown. `encrypt_file` queues a picked path and writes the container
 * beside the source; `decrypt_file` writes the plaintext beside the container and, for .vqel, adds
 * a block to its chain. The tests unpack containers with `payload_of` and `chain_of` and compare
 * them by offset or block by block. Recorded prompts pile up across calls, so a test with several
 * rounds must reset them in between.
 */
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <functional>

#include "container/container_format.h"
#include "container/passchk.h"
#include "container/wavencode.h"
#include "container_fixture.h"
#include "platform/app_paths.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "storage/file_disposal.h"
#include "support/whole_buffer_gcm.h"
#include "support/whole_buffer_wav.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;
using namespace kessvane::test;

namespace {

// Plain ASCII, so its Latin-1 bytes, which key derivation takes, are the same as its UTF-8 bytes.
const QString PASSWORD = QStringLiteral("s3cret pass");
const QString AUTH_FAILED = QStringLiteral(
    "error|エラー|復号失敗：パスワードが間違っているか、ファイルが改ざんされています。");
const QString BAD_FORMAT = QStringLiteral("error|エラー|ファイル形式が不正です");
const QString WAV_FAILED = QStringLiteral("error|エラー|WAVデータの復元に失敗しました");

// Builds the "kind|title|text" form that `boxes()` returns, so a test can compare the whole list
// in one step.
QString done_box(const char* what, const QString& path) {
    return QStringLiteral("info|完了|") + QString::fromUtf8(what) + QStringLiteral(":\n") + path;
}

// Where the parts of a payload start, for a plaintext of n bytes: salt, nonce, ciphertext,
// tag, the chain header, the chain text.
constexpr qsizetype NONCE_AT = SALT_SIZE;
constexpr qsizetype CIPHERTEXT_AT = SALT_SIZE + GCM_NONCE_SIZE;
// For an empty plaintext this equals CIPHERTEXT_AT, as the tag then follows the nonce directly.
qsizetype tag_at(qsizetype n) {
    return CIPHERTEXT_AT + n;
}
// This is also the size of the encrypted part, and the value `find_blockchain_header` must return
// for a sound payload.
qsizetype chain_header_at(qsizetype n) {
    return tag_at(n) + GCM_TAG_SIZE;
}
// The chain text has no length field in this layout: it runs from here to the end of the payload.
qsizetype chain_text_at(qsizetype n) {
    return chain_header_at(n) + BLOCKCHAIN_HEADER_SIZE;
}

int run_tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // A program that cannot be started ends up here too, not only one that runs longer than 60
    // seconds. The callers compare with 0, so -1 fails their test.
    if (!p.waitForFinished(60000)) return -1;
    // Puts the tool's own error output into the test log, which the bare exit code would not
    // explain.
    if (p.exitCode() != 0) ADD_FAILURE() << p.readAllStandardError().toStdString();
    return p.exitCode();
}

}  // namespace

class Container : public ContainerTest {
protected:
    // With "none" the source survives encryption, so a test can compare it or encrypt it again. A
    // test about disposal sets another mode itself.
    void SetUp() override { set_delete_mode("none"); }
};

TEST_F(Container, EncryptWritesTheLayoutAndOneEncryptBlock) {
    // The length is 100,004 bytes, and that is the n from which the offsets below are worked out.
    const QByteArray plain = random_bytes(100000) + QByteArray("tail");
    const QString source = make_file(QStringLiteral("report.pdf"), plain);
    encrypt_file(source, PASSWORD, QStringLiteral("四半期の報告"));

    const QString vqel = source + QStringLiteral(".vqel");
    // `boxes()` leaves out the file dialog, so the completion box is the only entry, although
    // `prompts.calls` starts with the dialog.
    EXPECT_EQ(boxes(), std::vector<QString>{done_box("暗号化完了", vqel)});
    EXPECT_EQ(prompts.calls[0].title, QStringLiteral("暗号化するファイルを選択"));
    EXPECT_EQ(prompts.calls[0].text, QString());
    EXPECT_EQ(read_bytes(source), plain);  // delete mode "none"

    const QByteArray payload = payload_of(vqel);
    const qsizetype n = plain.size();
    EXPECT_EQ(find_blockchain_header(payload), chain_header_at(n));
    const QByteArray ciphertext = payload.mid(CIPHERTEXT_AT, n);
    QByteArray opened;
    // Opens the ciphertext with the key derivation and cipher alone, without going through
    // `decrypt`. A mistake made alike in encrypting and decrypting would cancel out in a round
    // trip, but shows here.
    SecureBytes key = derive_key(PASSWORD.toLatin1(), payload.left(SALT_SIZE));
    ASSERT_TRUE(aes256_gcm_open(key, payload.mid(NONCE_AT, GCM_NONCE_SIZE), ciphertext,
                                payload.mid(tag_at(n), GCM_TAG_SIZE), opened));
    EXPECT_EQ(opened, plain);

    const Blockchain chain = chain_of(vqel);
    // The comparison runs to the end of the payload, so it also proves that nothing follows the
    // chain text.
    EXPECT_EQ(payload.mid(chain_text_at(n)), chain.to_json().toUtf8());
    ASSERT_EQ(chain.chain.size(), 1u);
    const Block& b = chain.chain[0];
    // The first block has no predecessor, and "0" stands in the place of the hash it would link
    // to.
    EXPECT_EQ(b.previous_hash, QStringLiteral("0"));
    EXPECT_EQ(b.operation_type, QStringLiteral("Encrypt"));
    // The digest covers the ciphertext alone, without salt, nonce or tag. A check without the key
    // therefore cannot notice a change in those three.
    EXPECT_EQ(b.data, sha256_hex(ciphertext));
    EXPECT_EQ(b.file_hash, b.data);
    EXPECT_EQ(b.user, user_name());
    EXPECT_EQ(b.memo, QStringLiteral("四半期の報告"));
    EXPECT_EQ(b.hash, b.calculate_hash());

    // What the world reads: xz itself and Python's lzma.
    EXPECT_EQ(run_tool(QStringLiteral("xz"), {QStringLiteral("-t"), vqel}), 0);
    // Python unpacks the whole file and compares the length with the payload's, so a stream that
    // other readers would cut short fails here.
    EXPECT_EQ(run_tool(QStringLiteral("python3"),
                       {QStringLiteral("-c"),
                        QStringLiteral("import lzma,sys; d=lzma.decompress(open(sys.argv[1],'rb')."
                                       "read()); assert len(d)==int(sys.argv[2])"),
                        vqel, QString::number(payload.size())}),
              0);
}

TEST_F(Container, DecryptWritesPlaintextAndExtendsTheChain) {
    const QByteArray plain = "a small report";
    const QString source = make_file(QStringLiteral("report.pdf"), plain);
    encrypt_file(source, PASSWORD);
    const QString vqel = source + QStringLiteral(".vqel");
    const QByteArray before = payload_of(vqel);
    // Everything ahead of the chain header, which decryption must carry over byte for byte when it
    // writes the container anew.
    const qsizetype part_size = find_blockchain_header(before);
    prompts.expect_drained_and_reset();

    // The second round meets a plaintext file and a longer chain left by the first, so it also
    // covers replacing an existing output and extending a chain that already has a Decrypt block.
    for (int round = 1; round <= 2; ++round) {
        EXPECT_EQ(decrypt_file(vqel, PASSWORD, QStringLiteral("memo %1").arg(round)),
                  DecryptStatus::Done);
        const QString output = env.path(QStringLiteral("report.pdf_decrypted"));
        EXPECT_EQ(boxes(), std::vector<QString>{done_box("復号化完了", output)});
        prompts.expect_drained_and_reset();
        EXPECT_EQ(read_bytes(output), plain);

        const QByteArray after = payload_of(vqel);
        EXPECT_EQ(after.left(part_size),
                  before.left(part_size));  // same salt, nonce, ciphertext, tag
        const Blockchain chain = chain_of(vqel);
        // One Encrypt block and one Decrypt block for each round so far: two after the first
        // round, three after the second.
        ASSERT_EQ(chain.chain.size(), 1u + round);
        const Block& last = chain.chain.back();
        EXPECT_EQ(last.operation_type, QStringLiteral("Decrypt"));
        // Index `round - 1` is the block just before the last. In round 2 that is the Decrypt
        // block of round 1, so the link goes to the newest block and not back to the first.
        EXPECT_EQ(last.previous_hash, chain.chain[round - 1].hash);
        // A Decrypt block repeats the digest of the ciphertext it opened, which ties it to the
        // same content as the Encrypt block.
        EXPECT_EQ(last.data, chain.chain[0].data);
        EXPECT_EQ(last.memo, QStringLiteral("memo %1").arg(round));
        EXPECT_TRUE(chain.is_chain_valid());
        EXPECT_EQ(run_tool(QStringLiteral("xz"), {QStringLiteral("-t"), vqel}), 0);
    }
}

TEST_F(Container, DecryptAsksForTheContainerWhenNoPathIsGiven) {
    // An empty path is what a cancelled dialog returns. That counts as done, not as a failure to
    // try again.
    prompts.file(QString());
    EXPECT_EQ(decrypt(ctx, std::nullopt, PASSWORD, {}), DecryptStatus::Done);
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].title, QStringLiteral("復号化する.vqelファイルを選択"));
    // For the file dialog, the recorded text is its filter. One entry has to cover both suffixes.
    EXPECT_EQ(prompts.calls[0].text, QStringLiteral("暗号化ファイル (*.vqel *.vqelwav)"));
    prompts.expect_drained_and_reset();

    const QString source = make_file(QStringLiteral("a.txt"), "abc");
    encrypt_file(source, PASSWORD);
    prompts.expect_drained_and_reset();
    prompts.file(source + QStringLiteral(".vqel"));
    // An empty string counts as no path, like the missing value above, so the dialog is shown here
    // as well.
    EXPECT_EQ(decrypt(ctx, QString(), PASSWORD, {}), DecryptStatus::Done);
    EXPECT_EQ(read_bytes(env.path(QStringLiteral("a.txt_decrypted"))), QByteArray("abc"));
}

TEST_F(Container, EncryptingAgainTakesOverTheChain) {
    const QString source = make_file(QStringLiteral("report.pdf"), "version 1");
    encrypt_file(source, PASSWORD);
    const QString vqel = source + QStringLiteral(".vqel");
    // The decryption adds a second block, so the test can tell whether the whole chain is taken
    // over or just its first block.
    decrypt_file(vqel, PASSWORD);
    const Blockchain old_chain = chain_of(vqel);

    write_bytes(source, "version 2");
    encrypt_file(source, PASSWORD);
    const Blockchain chain = chain_of(vqel);
    ASSERT_EQ(chain.chain.size(), 3u);
    // Comparing the dictionaries covers the fields of a block together, so a block that was
    // rebuilt with another time or memo would not pass.
    EXPECT_EQ(chain.chain[0].to_dict(), old_chain.chain[0].to_dict());
    EXPECT_EQ(chain.chain[1].to_dict(), old_chain.chain[1].to_dict());
    EXPECT_EQ(chain.chain[2].operation_type, QStringLiteral("Encrypt"));
    EXPECT_EQ(chain.chain[2].previous_hash, old_chain.chain[1].hash);
    // The source changed in between, and the new block must record the digest of its own
    // ciphertext, not one taken over with the chain.
    EXPECT_NE(chain.chain[2].data, chain.chain[0].data);
    EXPECT_TRUE(chain.is_chain_valid());

    // An unreadable earlier container is replaced and its chain starts anew, silently.
    write_bytes(vqel, "not a container");
    encrypt_file(source, PASSWORD);
    EXPECT_EQ(chain_of(vqel).chain.size(), 1u);
    prompts.expect_drained_and_reset();
}

TEST_F(Container, WavFormTakesOverTheVqelChainAndIsNeverWrittenBack) {
    const QByteArray plain = random_bytes(3000);
    const QString source = make_file(QStringLiteral("report.pdf"), plain);
    const QString vqel = source + QStringLiteral(".vqel");
    const QString wav = source + QStringLiteral(".vqelwav");
    encrypt_file(source, PASSWORD);
    const QByteArray vqel_bytes = read_bytes(vqel);

    // The .vqel holds one block, and each WAV encryption starts from that chain. Two in a row
    // still give two blocks, where reading the earlier .vqelwav would have made it three.
    encrypt_file(source, PASSWORD, {}, true);
    encrypt_file(source, PASSWORD, {}, true);  // the earlier .vqelwav is not read for the chain
    EXPECT_EQ(read_bytes(vqel), vqel_bytes);
    const QByteArray wav_bytes = read_bytes(wav);
    // The header is 44 bytes and a sample takes two, so the sample count follows from the file
    // size: a file of 1044 bytes holds 500 samples.
    EXPECT_EQ(wav_bytes.left(44), wav_header((wav_bytes.size() - 44) / 2));
    const QByteArray payload = wav_bytes_to_binary(wav_bytes);
    const Blockchain chain = chain_of_payload(payload);
    ASSERT_EQ(chain.chain.size(), 2u);
    EXPECT_EQ(chain.chain[1].previous_hash, chain_of(vqel).chain[0].hash);
    // Three encryptions have shown their boxes by now without a reset, so only the last one is
    // compared.
    EXPECT_EQ(boxes().back(), done_box("暗号化完了", wav));
    prompts.expect_drained_and_reset();

    EXPECT_EQ(decrypt_file(wav, PASSWORD), DecryptStatus::Done);
    const QString output = env.path(QStringLiteral("report.pdf_decrypted"));
    EXPECT_EQ(boxes(), std::vector<QString>{done_box("復号化完了", output)});
    EXPECT_EQ(read_bytes(output), plain);
    // Unlike a .vqel, a .vqelwav is left untouched by decryption, so its chain does not record
    // that it was opened.
    EXPECT_EQ(read_bytes(wav), wav_bytes);
}

TEST_F(Container, EmptySourceAndEmptyPassword) {
    // No bytes at all: the ciphertext is empty, while salt, nonce and tag are still written and
    // must still verify.
    const QString source = make_file(QStringLiteral("empty"), QByteArray());
    prompts.file(source);
    encrypt(ctx, QString(), QStringLiteral("memo"),
            ContainerForm::Xz);  // the empty password always warns
    // The memo warning comes first, ahead of the completion box that also ends up in the list.
    EXPECT_EQ(
        boxes().front(),
        QStringLiteral("warning|警告|メモにパスワードが含まれています。\nセキュリティの都合上、"
                       "メモにパスワードを含めない事を推奨します"));
    const QString vqel = source + QStringLiteral(".vqel");
    EXPECT_EQ(find_blockchain_header(payload_of(vqel)), chain_header_at(0));
    prompts.expect_drained_and_reset();

    EXPECT_EQ(decrypt_file(vqel, QString()), DecryptStatus::Done);
    EXPECT_EQ(read_bytes(env.path(QStringLiteral("empty_decrypted"))), QByteArray());
}

TEST_F(Container, Latin1PasswordsAndOthers) {
    const QString source = make_file(QStringLiteral("doc.txt"), "text");
    const QString vqel = source + QStringLiteral(".vqel");
    // The last letter is U+00FF, the highest character that Latin-1 has, so the upper end of the
    // range is covered.
    const QString latin1 = QStringLiteral("café crème ÿ");
    encrypt_file(source, latin1);
    EXPECT_EQ(decrypt_file(vqel, latin1), DecryptStatus::Done);
    prompts.expect_drained_and_reset();

    // Key derivation takes one byte per character: the same key as from the Latin-1 bytes.
    const QByteArray payload = payload_of(vqel);
    // The three accented letters become the single bytes E9, E8 and FF. In UTF-8 each would take
    // two, and the key would come out different.
    SecureBytes key = derive_key(QByteArray("caf\xe9 cr\xe8me \xff"), payload.left(SALT_SIZE));
    QByteArray opened;
    // The 4 is the length of the plaintext "text", and so of its ciphertext.
    EXPECT_TRUE(aes256_gcm_open(key, payload.mid(NONCE_AT, GCM_NONCE_SIZE),
                                payload.mid(CIPHERTEXT_AT, 4), payload.mid(tag_at(4), GCM_TAG_SIZE),
                                opened));

    // Outside ISO-8859-1: a clear failure before anything is written.
    const QByteArray container_before = read_bytes(vqel);
    // The euro sign exists in Windows-1252 but not in ISO-8859-1, so it shows which table counts.
    // The emoji takes two UTF-16 units, neither of which fits into one byte.
    for (const QString& pw : {u"パスワード"_qs, u"€uro"_qs, u"emoji 😀"_qs}) {
        write_bytes(source, "text");
        // The container must be gone beforehand, or its presence after the failure would prove
        // nothing.
        QFile::remove(vqel);
        prompts.file(source);
        EXPECT_THROW(encrypt(ctx, pw, {}, ContainerForm::Xz), Error);
        EXPECT_FALSE(QFileInfo::exists(vqel));

        // Puts the sound container back, so that the password is the only thing decryption can
        // fail on.
        write_bytes(vqel, container_before);
        QFile::remove(env.path(QStringLiteral("doc.txt_decrypted")));
        EXPECT_THROW(decrypt_file(vqel, pw), Error);
        EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("doc.txt_decrypted"))));
        EXPECT_EQ(read_bytes(vqel), container_before);
    }
    // The failure is reported by the exception alone, for encryption and decryption alike.
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Container, PasschkAndTheMemoWarning) {
    // The rows show a plain search for the password within the memo: letter case counts, and so
    // does a space in the middle. An empty password is found in every memo, the empty one
    // included, while an empty memo contains nothing else.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"my pw is hunter2", "hunter2", true},
        {"HUNTER2", "hunter2", false},
        {"hunte r2", "hunter2", false},
        {"", "", true},
        {"anything", "", true},
        {"", "x", false},
    };
    for (auto [memo, pw, found] : cases) {
        EXPECT_EQ(passchk(QString::fromUtf8(memo), QString::fromUtf8(pw)), found) << memo;
        const QString source = make_file(QStringLiteral("m.txt"), "x");
        // A container of its own each time: the one before, under another password, would
        // not hand its history on, and would be told of in a warning of its own.
        QFile::remove(source + QStringLiteral(".vqel"));
        encrypt_file(source, QString::fromUtf8(pw), QString::fromUtf8(memo));
        // The number of warnings is compared in both directions, so a warning without cause fails
        // just like a missing one.
        EXPECT_EQ(prompts.of_kind(QStringLiteral("warning")).size(), found ? 1u : 0u) << memo;
        // The memo is kept as typed.
        EXPECT_EQ(chain_of(source + QStringLiteral(".vqel")).chain.back().memo,
                  QString::fromUtf8(memo));
        prompts.expect_drained_and_reset();
    }
}

TEST_F(Container, CancelledDialogDoesNothing) {
    prompts.file(QString());
    // The memo holds the password, which would bring up a warning if the check ran before the
    // dialog. The single recorded call shows that it does not.
    encrypt(ctx, PASSWORD, PASSWORD, ContainerForm::Xz);
    EXPECT_EQ(prompts.calls.size(), 1u);  // not even the memo warning
}

// Each case damages a freshly encrypted container and names what decryption must do.
TEST_F(Container, DecryptFailuresWriteNothing) {
    // Five ways to fail, told apart by how they reach the caller: the format and authentication
    // boxes ask for another try, the WAV box ends as done, and the two xz outcomes are exceptions
    // without a box.
    enum Outcome { FORMAT_BOX, AUTH_BOX, WAV_BOX, XZ_FORMAT, XZ_TRUNCATED };
    // Ten times 13 characters make n = 130, so the encrypted part is 174 bytes: 44 for salt, nonce
    // and tag, and 130 of ciphertext.
    const QByteArray plain = QByteArray("confidential ").repeated(10);
    const qsizetype n = plain.size();
    using Make = std::function<QByteArray(const QByteArray& payload, const QByteArray& file)>;
    // Turns an edit of the unpacked payload into a whole container file. Compressing again keeps
    // the xz layer sound, so decryption gets past it and meets the damage inside. Flipping a byte
    // in the file itself would fail in the xz layer already.
    auto payload_edit = [](std::function<QByteArray(QByteArray)> edit) -> Make {
        return [edit](const QByteArray& payload, const QByteArray&) {
            return xz_compress(edit(payload));
        };
    };
    auto flip = [&](qsizetype at) {
        // The payload is taken by value, so the good copy that all cases share stays as it is.
        return payload_edit([at](QByteArray p) {
            p[at] = static_cast<char>(p[at] ^ 0x01);
            return p;
        });
    };
    // The last two members have defaults, so a row that uses the right password and the .vqel form
    // can stop after its outcome.
    struct Case {
        const char* name;
        Make make;
        Outcome outcome;
        QString password = PASSWORD;
        bool as_wav = false;
    };
    // The part of 43 bytes comes from removing n + 1 = 131 of its 174 bytes from the front, one
    // fewer than salt, nonce and tag need together. The marker is still found, so this counts as
    // failed authentication and not as a bad format.
    const Case cases[] = {
        {"not xz", [](auto&, auto&) { return QByteArray("plain text, no xz here"); }, XZ_FORMAT},
        {"empty file", [](auto&, auto&) { return QByteArray(); }, XZ_TRUNCATED},
        {"cut short before the chain",
         [n](auto&, const QByteArray& f) { return f.left(chain_header_at(n) / 2); }, XZ_TRUNCATED},
        // Without the marker there is no telling where the encrypted part ends.
        {"no marker",
         payload_edit([](QByteArray p) { return p.replace("BLOCKCHAIN", "BLOCKCHAIM"); }),
         FORMAT_BOX},
        {"encrypted part of 43 bytes",
         payload_edit([n](QByteArray p) { return p.remove(0, n + 1); }), AUTH_BOX},
        {"salt flipped", flip(3), AUTH_BOX},
        {"nonce flipped", flip(NONCE_AT + 4), AUTH_BOX},
        {"ciphertext flipped", flip(CIPHERTEXT_AT + n / 2), AUTH_BOX},
        {"tag flipped", flip(tag_at(n) + GCM_TAG_SIZE - 1), AUTH_BOX},
        {"wrong password", [](auto&, const QByteArray& f) { return f; }, AUTH_BOX,
         u"s3cret Pass"_qs},
        {"empty password", [](auto&, const QByteArray& f) { return f; }, AUTH_BOX, QString()},
        {"WAV not RIFF", [](auto&, auto&) { return QByteArray("not a wav file"); }, WAV_BOX,
         PASSWORD, true},
        {"WAV with an odd sample byte count",
         [](auto&, auto&) {
             QByteArray w = binary_to_wav_bytes("x") + "z";
             w[34] = 8;  // 8-bit frames let one more byte in
             w[32] = 1;
             // The data size field has to count the added byte, or it would lie outside the
             // samples and change nothing. Whole 16-bit samples take an even number of bytes, so
             // one more makes the count odd.
             qToLittleEndian<quint32>(quint32(w.size() - 44), w.data() + 40);
             return w;
         },
         WAV_BOX, PASSWORD, true},
        {"WAV without samples",
         [](auto&, auto&) { return binary_to_wav_bytes("x").left(40) + QByteArray(4, '\0'); },
         WAV_BOX, PASSWORD, true},
        {"WAV of something else",
         [](const QByteArray& p, auto&) { return binary_to_wav_bytes(p.left(50)); }, FORMAT_BOX,
         PASSWORD, true},
    };

    const QString source = make_file(QStringLiteral("secret.txt"), plain);
    encrypt_file(source, PASSWORD);
    // Both the file and its unpacked payload are kept, so every case starts from the intact
    // container and not from what the case before has written.
    const QByteArray good_file = read_bytes(source + QStringLiteral(".vqel"));
    const QByteArray good_payload = xz_decompress(good_file);
    prompts.expect_drained_and_reset();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case for the WAV reader is written under the other suffix, as the same bytes would go
        // to the xz reader under .vqel.
        const QString container =
            source + (c.as_wav ? QStringLiteral(".vqelwav") : QStringLiteral(".vqel"));
        const QByteArray bytes = c.make(good_payload, good_file);
        write_bytes(container, bytes);
        const QString output = env.path(QStringLiteral("secret.txt_decrypted"));
        // Clears the name, so that a file found there afterwards can only come from this case.
        QFile::remove(output);

        switch (c.outcome) {
            case XZ_FORMAT:
                EXPECT_THROW(decrypt_file(container, c.password), XzFormatError);
                break;
            case XZ_TRUNCATED:
                EXPECT_THROW(decrypt_file(container, c.password), XzTruncatedError);
                break;
            case FORMAT_BOX:
                EXPECT_EQ(decrypt_file(container, c.password), DecryptStatus::Retry);
                EXPECT_EQ(boxes(), std::vector<QString>{BAD_FORMAT});
                break;
            case AUTH_BOX:
                EXPECT_EQ(decrypt_file(container, c.password), DecryptStatus::Retry);
                EXPECT_EQ(boxes(), std::vector<QString>{AUTH_FAILED});
                break;
            case WAV_BOX:
                // Done here does not mean that a plaintext was written. The status only tells the
                // caller not to ask for another password, and the box carries the error.
                EXPECT_EQ(decrypt_file(container, c.password), DecryptStatus::Done);
                EXPECT_EQ(boxes(), std::vector<QString>{WAV_FAILED});
                break;
        }
        prompts.expect_drained_and_reset();
        // Holds for every outcome, exceptions included: no plaintext appears, and the container
        // keeps its bytes, so a failed attempt adds no block to the chain.
        EXPECT_FALSE(QFileInfo::exists(output));
        EXPECT_EQ(read_bytes(container), bytes);
    }
}

TEST_F(Container, ReadableChainsAreExtendedAsTheyAre) {
    const QString source = make_file(QStringLiteral("c.txt"), "chain cases");
    encrypt_file(source, PASSWORD);
    const QString vqel = source + QStringLiteral(".vqel");
    const QByteArray payload = payload_of(vqel);
    // The first byte after the chain header. Everything before it is reused unchanged, so only the
    // chain text differs and the encrypted part still opens with the password.
    const qsizetype chain_at = find_blockchain_header(payload) + BLOCKCHAIN_HEADER_SIZE;
    prompts.expect_drained_and_reset();

    // An empty chain: the Decrypt block becomes the first, linked to "0".
    write_bytes(vqel, xz_compress(payload.left(chain_at) + "[]"));
    EXPECT_EQ(decrypt_file(vqel, PASSWORD), DecryptStatus::Done);
    Blockchain chain = chain_of(vqel);
    ASSERT_EQ(chain.chain.size(), 1u);
    EXPECT_EQ(chain.chain[0].previous_hash, QStringLiteral("0"));
    prompts.expect_drained_and_reset();

    // A tampered but readable chain from before seals is extended without a word, and stays
    // invalid. (A sealed chain with an unsealed block after a seal is left as it was.)
    QByteArray tampered = payload;
    Blockchain two = chain_of_payload(payload);
    // Removes the seal, so the block looks like one from before seals and the chain falls under
    // the rule for unsealed ones.
    two.chain[0].seal.clear();
    const QString digest = two.chain[0].data;  // this ciphertext's, so the chain is its own
    two.add_block(Block(digest, {}, QStringLiteral("Decrypt"), digest, QStringLiteral("u"),
                        QStringLiteral("original")));
    // The memo is changed in the finished text, after the block was hashed, so its stored hash no
    // longer fits. Both words have eight characters and stay valid JSON, so the chain can still be
    // read.
    QByteArray text = two.to_json().toUtf8().replace("original", "changed!");
    write_bytes(vqel, xz_compress(payload.left(chain_at) + text));
    EXPECT_EQ(decrypt_file(vqel, PASSWORD), DecryptStatus::Done);
    chain = chain_of(vqel);
    // The first block, the tampered one and the new Decrypt block. The new one does not repair the
    // chain, whose second block still has the wrong hash.
    EXPECT_EQ(chain.chain.size(), 3u);
    EXPECT_FALSE(chain.is_chain_valid());
    EXPECT_EQ(boxes().size(), 1u);  // the completion box only
}

TEST_F(Container, ReadsWhatOtherXzWritersProduce) {
    // A payload compressed whole by Python's lzma, .xz and legacy .lzma alike.
    const QString source = make_file(QStringLiteral("p.txt"), "python packed");
    encrypt_file(source, PASSWORD);
    const QString vqel = source + QStringLiteral(".vqel");
    const QString raw = env.path(QStringLiteral("payload.bin"));
    // Keeps the payload uncompressed in a file of its own. Each format is packed from it, so the
    // second round does not start from the chain that the first decryption has extended.
    write_bytes(raw, payload_of(vqel));
    prompts.expect_drained_and_reset();
    for (const char* format : {"FORMAT_XZ", "FORMAT_ALONE"}) {
        SCOPED_TRACE(format);
        // The script reads the file named first and writes the one named second, which puts the
        // newly packed container in place of the earlier one.
        ASSERT_EQ(
            run_tool(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import lzma,sys; open(sys.argv[2],'wb').write(lzma."
                                     "compress(open(sys.argv[1],'rb').read(), format=lzma.%1))")
                          .arg(QString::fromLatin1(format)),
                      raw, vqel}),
            0);
        EXPECT_EQ(decrypt_file(vqel, PASSWORD), DecryptStatus::Done);
        EXPECT_EQ(read_bytes(env.path(QStringLiteral("p.txt_decrypted"))),
                  QByteArray("python packed"));
        prompts.expect_drained_and_reset();
    }
}

TEST_F(Container, OutputNames) {
    // Only the last part of the path is changed, and there every suffix is replaced, not just one
    // at the end: "a.vqel.bak" gives "a_decrypted.bak". The longer suffix has to be matched first,
    // because ".vqel" is also how ".vqelwav" begins and "wav" would be left over. A name without a
    // suffix comes back unchanged.
    const std::pair<const char*, const char*> names[] = {
        {"/d/report.pdf.vqel", "/d/report.pdf_decrypted"},
        {"/d/report.pdf.vqelwav", "/d/report.pdf_decrypted"},
        // Folders on the way keep their names: the plaintext stays beside its container.
        {"/d/x.vqel/r.vqel", "/d/x.vqel/r_decrypted"},
        {"/d/x.vqelwav.d/y.vqel.d/r.vqelwav", "/d/x.vqelwav.d/y.vqel.d/r_decrypted"},
        {"/d/a.vqelwav.vqel", "/d/a_decrypted_decrypted"},
        {"/d/a.vqel.bak", "/d/a_decrypted.bak"},
        // One letter-case rule for suffixes: upper case is lower case.
        {"/d/REPORT.VQEL", "/d/REPORT_decrypted"},
        {"/d/REPORT.VqelWav", "/d/REPORT_decrypted"},
        {"/d/x.vqel/plain.txt", "/d/x.vqel/plain.txt"},
    };
    for (auto [in, out] : names) {
        EXPECT_EQ(decrypted_output_path(QString::fromUtf8(in)), QString::fromUtf8(out));
    }
}

TEST_F(Container, NeverWritesThePlaintextOverItsContainer) {
    const QString source = make_file(QStringLiteral("n.txt"), "name clash");
    encrypt_file(source, PASSWORD);
    const QString odd = env.path(QStringLiteral("renamed.bin"));
    // Without a container suffix, the output name works out to the very path of the container,
    // which is the clash this test needs.
    ASSERT_TRUE(QFile::rename(source + QStringLiteral(".vqel"), odd));
    const QByteArray before = read_bytes(odd);
    prompts.expect_drained_and_reset();

    // The password is right, so what stops the plaintext is the name alone. The caller sees Done,
    // and the error box tells the user.
    EXPECT_EQ(decrypt_file(odd, PASSWORD), DecryptStatus::Done);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_TRUE(
        boxes()[0].startsWith(QStringLiteral("error|エラー|復号先のファイル名を決められません。")));
    EXPECT_EQ(read_bytes(odd), before);
    prompts.expect_drained_and_reset();
}

TEST_F(Container, FailedPlaintextWriteLeavesTheContainerAlone) {
    // The plaintext's name is taken by a folder: it cannot take it.
    const QString source = make_file(QStringLiteral("r"), "in a folder");
    encrypt_file(source, PASSWORD);
    // The folder has another one inside, so it is not empty and cannot simply be removed to make
    // room for the file.
    QDir().mkpath(env.path(QStringLiteral("r_decrypted/inside")));
    const QString vqel = source + QStringLiteral(".vqel");
    const QByteArray before = read_bytes(vqel);
    prompts.expect_drained_and_reset();
    EXPECT_THROW(decrypt_file(vqel, PASSWORD), Error);
    // The plaintext must be written before the chain is extended. The other way round, the
    // container would record a decryption that never gave a file.
    EXPECT_EQ(read_bytes(vqel), before);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Container, MissingFilesPropagate) {
    prompts.file(env.path(QStringLiteral("gone.txt")));
    EXPECT_THROW(encrypt(ctx, PASSWORD, {}, ContainerForm::Xz), Error);
    // Both suffixes are tried, because each form has a reader of its own and both must report a
    // missing file as an error.
    EXPECT_THROW(decrypt_file(env.path(QStringLiteral("gone.vqel")), PASSWORD), Error);
    EXPECT_THROW(decrypt_file(env.path(QStringLiteral("gone.vqelwav")), PASSWORD), Error);
    // A source that cannot be opened must not leave an empty or partial container behind.
    EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("gone.txt.vqel"))));
    EXPECT_TRUE(boxes().empty());
}

// What happens to the source after the container is on disk.
TEST_F(Container, DisposalRunsOnlyAfterTheContainerIsWritten) {
    const QString source = make_file(QStringLiteral("src.txt"), "dispose of me");
    const QString vqel = source + QStringLiteral(".vqel");

    // A read-only source is read, sealed and removed in mode auto.
    set_delete_mode("auto");
    // Reading is all that sealing needs, and removing the source must not fail because it cannot
    // be written to.
    QFile::setPermissions(source, QFileDevice::ReadOwner);
    encrypt_file(source, PASSWORD);
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(chain_of(vqel).chain.size(), 1u);
    EXPECT_EQ(boxes(), std::vector<QString>{done_box("暗号化完了", vqel)});
    prompts.expect_drained_and_reset();

    // The container cannot be written (a folder holds its name): the source stays.
    write_bytes(source, "dispose of me");
    QFile::remove(vqel);
    QDir().mkpath(vqel);
    prompts.file(source);
    // The commit is what throws here. Disposal comes after it, so the source is untouched even
    // though the mode is still "auto".
    EXPECT_THROW(encrypt(ctx, PASSWORD, {}, ContainerForm::Xz), Error);
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_TRUE(boxes().empty());
    // Frees the name again, so the next part can write its container there and start a chain of
    // one block.
    QDir(vqel).removeRecursively();
    prompts.expect_drained_and_reset();

    // config.ini cannot be parsed: the container is written, the source stays, no completion box.
    write_bytes(QDir(env.app_dir()).filePath(QStringLiteral("config.ini")),
                "[general]\ndelete_mode = auto\ndelete_mode = none\n");
    prompts.file(source);
    // The container is already committed when the exception comes, so the user has both files. A
    // mode that cannot be read must not be taken as leave to delete.
    EXPECT_THROW(encrypt(ctx, PASSWORD, {}, ContainerForm::Xz), Error);
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_EQ(chain_of(vqel).chain.size(), 1u);
    EXPECT_TRUE(boxes().empty());
    prompts.expect_drained_and_reset();

    // The source is moved away while the deletion question is open: nothing fails, and nothing
    // is said to be removed.
    set_delete_mode("ask");
    prompts.file(source).yes_no(true);
    // Runs while the question is being asked, that is, between the commit and the removal. This is
    // the only moment at which the source can vanish after the user was asked about it.
    prompts.on_call = [&](const PromptCall& c) {
        if (c.kind == u"ask_yes_no") {
            // One block from the container written in the part above and one from this encryption.
            EXPECT_EQ(chain_of(vqel).chain.size(), 2u);  // already committed when asked
            QFile::remove(source);
        }
    };
    encrypt(ctx, PASSWORD, {}, ContainerForm::Xz);
    // The callback refers to this test's locals and must not stay behind when they are gone.
    prompts.on_call = nullptr;
    // The order matters as well: the question, then the warning that the source had vanished, then
    // the completion box. The container is sound, so the encryption still counts as complete.
    EXPECT_EQ(boxes(), (std::vector<QString>{QStringLiteral("ask_yes_no|削除確認|") + source +
                                                 QStringLiteral("\nを削除しますか？"),
                                             QStringLiteral("warning|警告|") +
                                                 storage::source_vanished_text(source),
                                             done_box("暗号化完了", vqel)}));
}
