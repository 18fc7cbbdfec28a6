// Sealed histories written by an independent writer (tests/data/chain_seal/make_sealed.py), and
// copies of them tampered with in each way someone rewriting a history would: what `chain`,
// `check` and the window's history say of each; this machine's record of the longest proven
// history against a cut-off tail and an older copy of the whole file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli_runner.h"
#include "container/chain_history.h"
#include "container/verify_blockchain.h"
#include "keys/own_key_sealer.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/test_env.h"

using namespace kessvane;
using namespace kessvane::test;

namespace {

QString data_path(const QString& name) {
    return QDir(QStringLiteral(KV_TEST_DATA_DIR "/chain_seal")).filePath(name);
}

class CliChainSeal : public CliFileTest {
protected:
    void SetUp() override {
        CliFileTest::SetUp();
        const CliResult r = run_cli({QStringLiteral("keys"), QStringLiteral("import"),
                                     data_path(QStringLiteral("owner.pub.pem"))});
        ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    }
    // The fixture `name` copied to `as` (its own name by default) in the test's folder.
    QString placed(const QString& name, const QString& as = {}) {
        const QString path = env.path(as.isEmpty() ? name : as);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(data_path(name), path));
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }
    // What the window's chain check shows of `path` after its boxes.
    container::ChainHistory window_history(const QString& path) {
        FakePrompts prompts;
        MemoryStore store;
        platform::Context ctx{prompts, store};
        keys::OwnKeySealer sealer;
        prompts.file(path);
        container::ChainHistory shown;
        container::verify_blockchain(ctx, &sealer,
                                     [&](const container::ChainHistory& h) { shown = h; });
        return shown;
    }
    static QJsonObject check_json(const QString& path) {
        const CliResult r = run_cli({QStringLiteral("check"), QStringLiteral("--json"), path});
        return QJsonDocument::fromJson(r.out.toUtf8())
            .object()[QStringLiteral("files")]
            .toArray()
            .at(0)
            .toObject();
    }
};

}  // namespace

TEST_F(CliChainSeal, EachTamperingIsNamedByChainCheckAndTheWindow) {
    const QString owner = QStringLiteral("owner.pub_");  // the trusted key's label begins so
    const struct {
        const char* fixture;
        int chain_exit;
        const char* verdict;     // in `chain`'s output, the window's verdicts and check's line
        int broken_row;          // the first row whose badge is 破損 (-1: none)
        const char* reason;      // that row's reason, as `chain` prints it
        const char* check_seal;  // check --json: seal.state
        const char* last_block;  // check --json: seal.last_block
    } cases[] = {
        {"sealed.txt.vqel", 0, "すべてのブロック（3 個）の封印を確認しました", -1, "", "sealed",
         "trusted_key"},
        {"memo_rewritten.txt.vqel", 1, "2 個のブロックの封印が壊れています", 1,
         "署名が一致しません", "broken", "broken"},
        {"first_removed.txt.vqel", 1, "2 個のブロックの封印が壊れています", 0,
         "これより前のブロックが 1 個削除されています", "broken", "broken"},
        {"middle_removed.txt.vqel", 1, "1 個のブロックの封印が壊れています", 1,
         "これより前のブロックが 1 個削除されています", "broken", "broken"},
        {"swapped.txt.vqel", 1, "2 個のブロックの封印が壊れています", 1,
         "これより前のブロックが 1 個削除されています", "broken", "broken"},
        {"spliced.txt.vqel", 1, "3 個のブロックの封印が壊れています", 0,
         "いまの暗号文の記録ではありません", "broken", "broken"},
        {"seal_copied.txt.vqel", 1, "1 個のブロックの封印が壊れています", 2,
         "別の暗号化ファイルの封印です", "broken", "broken"},
        // Sealed by a key nobody here trusts: sealed, and nothing said of who.
        {"stranger.txt.vqel", 0, "すべてのブロック（4 個）の封印を確認しました", -1, "",
         "sealed", "unknown_key"},
        // Without the password its tag cannot be checked: only a decryption finds it (below).
        {"appended_without_password.txt.vqel", 0, "すべてのブロック（4 個）の封印を確認しました",
         -1, "", "sealed", "password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        // A machine that never saw this container (they share one identity): no record.
        QFile::remove(QDir(env.app_dir()).filePath(QStringLiteral("chain_heads.db")));
        const QString path = placed(QString::fromUtf8(c.fixture));
        const QString verdict = QString::fromUtf8(c.verdict);

        const CliResult chain = run_cli({QStringLiteral("chain"), path});
        EXPECT_EQ(chain.exit_code, c.chain_exit) << chain.err.toStdString();
        EXPECT_TRUE(chain.out.contains(verdict)) << chain.out.toStdString();
        if (c.broken_row >= 0) {
            EXPECT_TRUE(chain.out.contains(QStringLiteral("封印が壊れています: ") +
                                           QString::fromUtf8(c.reason)))
                << chain.out.toStdString();
        }

        const QJsonObject row = check_json(path);
        const QJsonObject seal = row[QStringLiteral("seal")].toObject();
        EXPECT_EQ(seal[QStringLiteral("state")].toString(), QString::fromUtf8(c.check_seal));
        EXPECT_EQ(seal[QStringLiteral("last_block")].toString(),
                  QString::fromUtf8(c.last_block));
        EXPECT_EQ(row[QStringLiteral("status")].toString(),
                  c.chain_exit == 0 ? QStringLiteral("healthy") : QStringLiteral("unhealthy"));

        const container::ChainHistory history = window_history(path);
        ASSERT_FALSE(history.verdicts.isEmpty());
        EXPECT_TRUE(history.verdicts.at(0).contains(verdict));
        EXPECT_EQ(history.alarming, c.broken_row >= 0);
        for (std::size_t i = 0; i < history.rows.size(); ++i) {
            const container::ChainHistoryRow& r = history.rows[i];
            if (static_cast<int>(i) == c.broken_row) {
                EXPECT_EQ(r.badge, QStringLiteral("破損"));
                EXPECT_TRUE(r.detail.contains(QString::fromUtf8(c.reason))) << r.detail.toStdString();
            } else if (c.broken_row < 0 || static_cast<int>(i) < c.broken_row) {
                EXPECT_NE(r.badge, QStringLiteral("破損")) << i;
            }
        }
        if (c.broken_row < 0 && std::string(c.last_block) == "trusted_key") {
            EXPECT_TRUE(history.rows.back().badge.startsWith(owner));
        }
    }
}

TEST_F(CliChainSeal, ThisMachineRemembersTheLongestProvenHistory) {
    // The file as seen here once: three blocks, the last signed by a trusted key.
    const QString path = placed(QStringLiteral("sealed.txt.vqel"), QStringLiteral("report.vqel"));
    ASSERT_EQ(run_cli({QStringLiteral("chain"), path}).exit_code, 0);

    const QString shorter = QStringLiteral("この端末で以前確認した履歴より短くなっています");
    const struct {
        const char* what;
        const char* fixture;
        QString finding;
        const char* record;
    } cases[] = {
        {"its newest block cut off", "truncated.txt.vqel", shorter, "shorter"},
        {"replaced by an older copy of the whole file", "older.txt.vqel", shorter, "shorter"},
        {"its history rewritten", "memo_rewritten.txt.vqel",
         QStringLiteral("この端末で以前確認した履歴と食い違っています"), "diverged"},
        {"the same file again", "sealed.txt.vqel", QString(), "consistent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        placed(QString::fromUtf8(c.fixture), QStringLiteral("report.vqel"));
        const CliResult chain = run_cli({QStringLiteral("chain"), path});
        const QJsonObject row = check_json(path);
        const container::ChainHistory history = window_history(path);
        EXPECT_EQ(row[QStringLiteral("seal")].toObject()[QStringLiteral("record")].toString(),
                  QString::fromUtf8(c.record));
        if (c.finding.isEmpty()) {
            EXPECT_EQ(chain.exit_code, 0) << chain.out.toStdString();
            EXPECT_EQ(history.verdicts.size(), 1);
            continue;
        }
        EXPECT_EQ(chain.exit_code, 1);
        EXPECT_TRUE(chain.out.contains(c.finding)) << chain.out.toStdString();
        EXPECT_TRUE(row[QStringLiteral("reason")].toString().contains(c.finding));
        ASSERT_EQ(history.verdicts.size(), 2);
        EXPECT_TRUE(history.verdicts.at(1).contains(c.finding));
        EXPECT_TRUE(history.alarming);
    }

    // The seals stripped from the file at the same place: said too.
    const QString stripped = env.path(QStringLiteral("stripped.vqel"));
    QFile::copy(fixture_path(QStringLiteral("greeting.txt.vqel")), stripped);
    QFile::remove(path);
    QFile::rename(stripped, path);
    const QJsonObject row = check_json(path);
    EXPECT_EQ(row[QStringLiteral("seal")].toObject()[QStringLiteral("record")].toString(),
              QStringLiteral("seals_lost"));
    EXPECT_EQ(row[QStringLiteral("status")].toString(), QStringLiteral("unhealthy"));
}

TEST_F(CliChainSeal, DecryptionChecksThePasswordTagsAndRequireSealedAsksForASealedTail) {
    const QString forged = placed(QStringLiteral("appended_without_password.txt.vqel"));
    const CliResult opened = run_cli(
        {QStringLiteral("decrypt"), QStringLiteral("--password-stdin"), forged}, "seal pw\n");
    EXPECT_EQ(opened.exit_code, 1);
    EXPECT_TRUE(opened.err.contains(
        QStringLiteral("パスワードを知らない人が追記したブロックが 1 個あります")))
        << opened.err.toStdString();
    // Another copy of the same container (one identity): not the longer history just seen.
    QFile::remove(QDir(env.app_dir()).filePath(QStringLiteral("chain_heads.db")));
    const QString sealed = placed(QStringLiteral("sealed.txt.vqel"));
    const CliResult fine = run_cli(
        {QStringLiteral("decrypt"), QStringLiteral("--password-stdin"), sealed}, "seal pw\n");
    EXPECT_EQ(fine.exit_code, 0) << fine.err.toStdString();

    // A container from before seals is healthy, unless a sealed tail is asked for.
    const QString legacy = env.path(QStringLiteral("greeting.txt.vqel"));
    QFile::copy(fixture_path(QStringLiteral("greeting.txt.vqel")), legacy);
    EXPECT_EQ(run_cli({QStringLiteral("check"), legacy}).exit_code, 0);
    const CliResult strict =
        run_cli({QStringLiteral("check"), QStringLiteral("--require-sealed"), legacy});
    EXPECT_EQ(strict.exit_code, 1);
    EXPECT_TRUE(strict.out.contains(QStringLiteral("封印なし"))) << strict.out.toStdString();
    EXPECT_EQ(run_cli({QStringLiteral("chain"), QStringLiteral("--require-sealed"), legacy})
                  .exit_code,
              1);
    EXPECT_EQ(run_cli({QStringLiteral("chain"), QStringLiteral("--require-sealed"), sealed})
                  .exit_code,
              0);
}
