#include "container/verify_blockchain.h"

#include <QFile>

#include "container/wavencode.h"
#include "container_fixture.h"
#include "platform/crypto.h"
#include "support/whole_buffer_wav.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;
using namespace kessvane::test;

namespace {

const QString PASSWORD = QStringLiteral("verify me");
const QString INTACT = QStringLiteral("info|確認|ブロックチェーンは整合しています。");
const QString BROKEN = QStringLiteral("error|エラー|ブロックチェーンに不整合があります。");
// Links that do not hold, and what else the verdict finds, one line each in the same box.
QString broken_and(const QString& more) {
    return BROKEN + u'\n' + more;
}
const QString ONE_SEAL_BROKEN = QStringLiteral("封印: 1 個のブロックの封印が壊れています");
// Links that hold under seals that do not: the first box says so, not "整合しています".
QString seals_broken(int blocks) {
    return QStringLiteral("error|エラー|ブロックチェーンのつながりは整合していますが、封印: %1 個の"
                          "ブロックの封印が壊れています")
        .arg(blocks);
}
const QString CHAIN_UNREADABLE =
    QStringLiteral("error|エラー|ブロックチェーンデータの読み込みに失敗しました。");
const QString FILE_UNREADABLE = QStringLiteral("error|エラー|ファイルの読み込みに失敗しました");
const QString WAV_UNREADABLE = QStringLiteral("error|エラー|WAVファイルからの復元に失敗しました");
const QString RSA_UNSUPPORTED = QStringLiteral("error|エラー|RSAファイルは検証には未対応です");
// The chain records another ciphertext: said in the same box, after the rest.
const QString FOREIGN = QStringLiteral(
    "このファイルのブロックチェーンは、いまの暗号文の記録ではありません。"
    "別のファイルや古い版の履歴が付け替えられている可能性があります。");

}  // namespace

class VerifyBlockchain : public ContainerTest {
protected:
    void SetUp() override {
        set_delete_mode("none");
        source = make_file(QStringLiteral("ledger.txt"), "ledger contents");
        encrypt_file(source, PASSWORD, QStringLiteral("first"));
        vqel = source + QStringLiteral(".vqel");
        decrypt_file(vqel, PASSWORD, QStringLiteral("second"));
        decrypt_file(vqel, PASSWORD, QStringLiteral("third"));
        payload = payload_of(vqel);
        prompts.expect_drained_and_reset();
    }

    // The boxes that verifying `path` shows, joined by " + ".
    QString verdict(const QString& path) {
        prompts.file(path);
        const bool exists = QFileInfo::exists(path);
        const QByteArray before = exists ? read_bytes(path) : QByteArray();
        verify_blockchain(ctx);
        if (exists) {
            EXPECT_EQ(read_bytes(path), before);  // verifying never writes
        }
        QStringList shown;
        for (const QString& box : boxes()) shown << box;
        prompts.expect_drained_and_reset();
        return shown.join(QStringLiteral(" + "));
    }
    QString with_payload(const QString& name, const QByteArray& p) {
        return make_file(name, xz_compress(p));
    }

    QString source, vqel;
    QByteArray payload;
};

TEST_F(VerifyBlockchain, DialogAndCancel) {
    prompts.file(QString());
    verify_blockchain(ctx);
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].title, QStringLiteral("確認する.vqelファイルを選択"));
    EXPECT_EQ(prompts.calls[0].text, QStringLiteral("暗号化ファイル (*.vqel *.vqelwav)"));
    EXPECT_EQ(prompts.calls[0].owner, owner);
}

TEST_F(VerifyBlockchain, Verdicts) {
    const qsizetype chain_at = find_blockchain_header(payload) + BLOCKCHAIN_HEADER_SIZE;
    QByteArray cipher_changed = payload;
    cipher_changed[30] = static_cast<char>(cipher_changed[30] ^ 0x40);
    auto memo_changed = [&](const char* memo) {
        QByteArray p = payload;
        return p.replace(QByteArray("\"memo\": \"") + memo, QByteArray("\"memo\": \"X") + memo);
    };
    const QByteArray rqel = random_bytes(300);

    const std::pair<QString, QString> cases[] = {
        {vqel, INTACT},  // three blocks after two decryptions
        {with_payload(QStringLiteral("empty.vqel"), payload.left(chain_at) + "[]"), INTACT},
        {with_payload(QStringLiteral("first.vqel"), memo_changed("first")), seals_broken(1)},
        {with_payload(QStringLiteral("second.vqel"), memo_changed("second")),
         broken_and(ONE_SEAL_BROKEN)},
        {with_payload(QStringLiteral("third.vqel"), memo_changed("third")),
         broken_and(ONE_SEAL_BROKEN)},
        {with_payload(QStringLiteral("cipher.vqel"), cipher_changed),
         seals_broken(3) + u'\n' + FOREIGN},
        {with_payload(QStringLiteral("foreign.vqel"),
                      memo_changed("third").replace(QByteArray("\"data\": \""),
                                                    QByteArray("\"data\": \"0"))),
         broken_and(QStringLiteral("封印: 3 個のブロックの封印が壊れています\n") + FOREIGN)},
        {with_payload(QStringLiteral("cut.vqel"), payload.left(payload.size() - 10)),
         CHAIN_UNREADABLE},
        {with_payload(QStringLiteral("nomarker.vqel"), payload.left(chain_at - 2)),
         CHAIN_UNREADABLE},
        {make_file(QStringLiteral("short.vqel"), read_bytes(vqel).left(100)), FILE_UNREADABLE},
        {env.path(QStringLiteral("missing.vqel")), FILE_UNREADABLE},
        {make_file(QStringLiteral("keys.rqel"), rqel), RSA_UNSUPPORTED},
        {make_file(QStringLiteral("KEYS.RQEL"), rqel), RSA_UNSUPPORTED},
        {make_file(QStringLiteral("song.vqelwav"), binary_to_wav_bytes(payload)), INTACT},
        {make_file(QStringLiteral("other.vqelwav"), binary_to_wav_bytes("just audio")),
         CHAIN_UNREADABLE},
        {make_file(QStringLiteral("noise.vqelwav"), random_bytes(2000)), WAV_UNREADABLE},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(verdict(path), expected) << path.toStdString();
    }
}

TEST_F(VerifyBlockchain, WavContainerFromEncryption) {
    encrypt_file(source, PASSWORD, QString(), true);
    prompts.expect_drained_and_reset();
    EXPECT_EQ(verdict(source + QStringLiteral(".vqelwav")), INTACT);
}
