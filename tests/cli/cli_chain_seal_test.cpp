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
#include "container/chain_seal.h"
#include "container/verify_blockchain.h"
#include "keys/chain_keys.h"
#include "platform/crypto.h"
#include "storage/chain_head_ledger.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/test_env.h"
#include "support/whole_buffer_container.h"
#include "support/whole_buffer_xz.h"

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
    // What the window's chain check shows of `path` after its boxes; `first_box`: the kind of
    // its first box ("info", "error").
    container::ChainHistory window_history(const QString& path, QString* first_box = nullptr) {
        FakePrompts prompts;
        MemoryStore store;
        platform::Context ctx{prompts, store};
        const auto verifier = keys::ChainKeyring::verifier();
        prompts.file(path);
        container::ChainHistory shown;
        container::verify_blockchain(ctx, verifier.get(),
                                     [&](const container::ChainHistory& h) { shown = h; });
        if (first_box && prompts.calls.size() > 1) *first_box = prompts.calls[1].kind;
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
        {"sealed.txt.vqel", 0, "すべてのブロック（3 個）の封印を確認しました", -1, "", "verified",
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
        // Sealed by a key nobody here trusts, or by a password tag nobody here can check: a
        // seal is there, and nothing is said of who made it.
        {"stranger.txt.vqel", 0, "未確認です（最後のブロックの封印は「不明な鍵（未確認）」", -1, "",
         "unverified", "unknown_key"},
        {"appended_without_password.txt.vqel", 0,
         "未確認です（最後のブロックの封印は「パスワードのみ（未確認）」", -1, "", "unverified",
         "password"},
        // Characters moved across the user/memo boundary keep the block hash: a format 2 seal
        // breaks; a format 1 seal cannot tell (and says it is format 1).
        {"format2.txt.vqel", 0, "すべてのブロック（3 個）の封印を確認しました", -1, "", "verified",
         "trusted_key"},
        {"boundary_moved.txt.vqel", 1, "1 個のブロックの封印が壊れています", 1,
         "署名が一致しません", "broken", "trusted_key"},
        {"boundary_moved_format1.txt.vqel", 0, "すべてのブロック（3 個）の封印を確認しました", -1,
         "", "verified", "trusted_key"},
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

        const bool verified = std::string(c.check_seal) == "verified";
        EXPECT_EQ(chain.out.contains(QStringLiteral("確認しました")), verified)
            << chain.out.toStdString();
        EXPECT_EQ(chain.out.contains(QStringLiteral("何も証明しません")),
                  std::string(c.check_seal) == "unverified");
        EXPECT_EQ(run_cli({QStringLiteral("chain"), QStringLiteral("--require-sealed"), path})
                      .exit_code,
                  verified ? 0 : 1);

        const QJsonObject row = check_json(path);
        const QJsonObject seal = row[QStringLiteral("seal")].toObject();
        EXPECT_EQ(seal[QStringLiteral("state")].toString(), QString::fromUtf8(c.check_seal));
        EXPECT_EQ(seal[QStringLiteral("verified")].toBool(), verified);
        const int format = std::string(c.fixture).find("format2") != std::string::npos ||
                                   std::string(c.fixture) == "boundary_moved.txt.vqel"
                               ? 2
                               : 1;
        EXPECT_EQ(seal[QStringLiteral("blocks")].toArray().at(0).toObject()[QStringLiteral("format")],
                  format);
        EXPECT_EQ(seal[QStringLiteral("last_block")].toString(),
                  QString::fromUtf8(c.last_block));
        // Each block's state in one word: the last one's follows the chain's verdict.
        EXPECT_EQ(seal[QStringLiteral("blocks")].toArray().last().toObject()[QStringLiteral("state")],
                  std::string(c.last_block) == "broken"        ? QStringLiteral("broken")
                  : std::string(c.last_block) == "trusted_key" ? QStringLiteral("verified")
                                                               : QStringLiteral("unverified"));
        EXPECT_EQ(row[QStringLiteral("status")].toString(),
                  c.chain_exit == 0 ? QStringLiteral("healthy") : QStringLiteral("unhealthy"));

        const container::ChainHistory history = window_history(path);
        ASSERT_FALSE(history.verdicts.isEmpty());
        EXPECT_TRUE(history.verdicts.join(u'\n').contains(verdict));
        EXPECT_EQ(history.alarming, c.broken_row >= 0);
        EXPECT_EQ(history.rows.back().verified, std::string(c.last_block) == "trusted_key");
        if (history.rows.back().seal != container::SealKind::Broken) {
            EXPECT_EQ(history.rows.back().detail.contains(QStringLiteral("封印の形式 1")),
                      format == 1);
        }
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
        QString first_box;
        const container::ChainHistory history = window_history(path, &first_box);
        EXPECT_EQ(row[QStringLiteral("seal")].toObject()[QStringLiteral("record")].toString(),
                  QString::fromUtf8(c.record));
        // The window's first box agrees with the history it opens: no "整合しています" above
        // a red finding.
        EXPECT_EQ(first_box, c.finding.isEmpty() ? QStringLiteral("info") : QStringLiteral("error"));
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

    // Another container where this one was: said, and not taken for "no record".
    // (Said once: the verified newcomer is then what this place holds.)
    placed(QStringLiteral("format2.txt.vqel"), QStringLiteral("report.vqel"));
    EXPECT_EQ(check_json(path)[QStringLiteral("seal")].toObject()[QStringLiteral("record")],
              QStringLiteral("replaced"));
    placed(QStringLiteral("boundary_moved_format1.txt.vqel"), QStringLiteral("report.vqel"));
    const CliResult replaced = run_cli({QStringLiteral("chain"), path});
    EXPECT_EQ(replaced.exit_code, 0);
    EXPECT_TRUE(replaced.out.contains(QStringLiteral("別の暗号化ファイルがあります")))
        << replaced.out.toStdString();

    // A record that cannot be read is said to be so, not taken for "no record".
    const QString ledger = QDir(env.app_dir()).filePath(QStringLiteral("chain_heads.db"));
    EXPECT_TRUE(only_its_owner_may_open(ledger));
    const QByteArray kept = read_bytes(ledger);
    write_bytes(ledger, QByteArray(4096, 'x'));
    placed(QStringLiteral("sealed.txt.vqel"), QStringLiteral("report.vqel"));
    const CliResult unreadable = run_cli({QStringLiteral("chain"), path});
    EXPECT_EQ(unreadable.exit_code, 0);
    EXPECT_TRUE(unreadable.out.contains(QStringLiteral("この端末の記録を読めません")))
        << unreadable.out.toStdString();
    EXPECT_EQ(check_json(path)[QStringLiteral("seal")].toObject()[QStringLiteral("record")],
              QStringLiteral("unavailable"));
    write_bytes(ledger, kept);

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
    const QByteArray before = read_bytes(forged);
    const CliResult opened = run_cli(
        {QStringLiteral("decrypt"), QStringLiteral("--password-stdin"), forged}, "seal pw\n");
    EXPECT_EQ(opened.exit_code, 1);
    EXPECT_EQ(read_bytes(forged), before);  // nothing sealed over it
    EXPECT_TRUE(opened.err.contains(
        QStringLiteral("パスワードを知らない人が追記したブロックが 1 個あります")))
        << opened.err.toStdString();
    // Another copy of the same container (one identity): not the longer history just seen.
    QFile::remove(QDir(env.app_dir()).filePath(QStringLiteral("chain_heads.db")));
    const QString sealed = placed(QStringLiteral("sealed.txt.vqel"));
    const CliResult fine = run_cli(
        {QStringLiteral("decrypt"), QStringLiteral("--password-stdin"), sealed}, "seal pw\n");
    EXPECT_EQ(fine.exit_code, 0) << fine.err.toStdString();

    // check with the password finds the same block by its tag.
    const CliResult with_password = run_cli(
        {QStringLiteral("check"), QStringLiteral("--json"), QStringLiteral("--password-stdin"),
         forged},
        "seal pw\n");
    const QJsonObject seal = QJsonDocument::fromJson(with_password.out.toUtf8())
                                 .object()[QStringLiteral("files")]
                                 .toArray()
                                 .at(0)
                                 .toObject()[QStringLiteral("seal")]
                                 .toObject();
    EXPECT_EQ(seal[QStringLiteral("state")].toString(), QStringLiteral("broken"));
    const QJsonObject forged_block = seal[QStringLiteral("blocks")].toArray().at(3).toObject();
    EXPECT_EQ(forged_block[QStringLiteral("flaw")], QStringLiteral("tag"));
    EXPECT_EQ(forged_block[QStringLiteral("state")], QStringLiteral("broken"));

    // A container sealed by its password alone (no key pair here): unverified without the
    // password, verified with it.
    const QString mine = file(QStringLiteral("mine.txt"), "mine");
    ASSERT_EQ(run_cli({QStringLiteral("encrypt"), QStringLiteral("--password-stdin"), mine},
                      "mine pw\n")
                  .exit_code,
              0);
    const QString mine_vqel = mine + QStringLiteral(".vqel");
    const CliResult unchecked =
        run_cli({QStringLiteral("check"), QStringLiteral("--require-sealed"), mine_vqel});
    EXPECT_EQ(unchecked.exit_code, 1);
    EXPECT_TRUE(unchecked.out.contains(QStringLiteral("check --password-stdin")))
        << unchecked.out.toStdString();
    const CliResult checked = run_cli({QStringLiteral("check"), QStringLiteral("--require-sealed"),
                                       QStringLiteral("--password-stdin"), mine_vqel},
                                      "mine pw\n");
    EXPECT_EQ(checked.exit_code, 0) << checked.out.toStdString();
    EXPECT_TRUE(checked.out.contains(QStringLiteral("封印確認済み(パスワード（確認済み）)")))
        << checked.out.toStdString();
    EXPECT_EQ(run_cli({QStringLiteral("check"), QStringLiteral("--password-stdin"), mine_vqel},
                      "wrong pw\n")
                  .exit_code,
              1);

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
    // Signed by a trusted key it passes; once decrypted here without a key pair, its last
    // block is sealed by the password alone, which nothing here can check without it. (Another
    // copy of one container: this machine's record of the longer one is set aside.)
    QFile::remove(QDir(env.app_dir()).filePath(QStringLiteral("chain_heads.db")));
    EXPECT_EQ(run_cli({QStringLiteral("chain"), QStringLiteral("--require-sealed"),
                       placed(QStringLiteral("sealed.txt.vqel"), QStringLiteral("fresh.vqel"))})
                  .exit_code,
              0);
    EXPECT_EQ(run_cli({QStringLiteral("chain"), QStringLiteral("--require-sealed"), sealed})
                  .exit_code,
              1);
}

namespace {

// A container taken apart: its encrypted part and its chain.
struct Parts {
    QByteArray part;
    container::Blockchain chain;
};

Parts taken_apart(const QString& path) {
    const QByteArray payload = xz_decompress(read_bytes(path));
    qsizetype marker = 0;
    container::Blockchain chain = chain_of_payload(payload, &marker);
    return {payload.first(marker), std::move(chain)};
}

// Appends a block recording the chain's ciphertext; `sealed`: with a password tag under a key
// of the writer's own, as anyone without the password can make one.
void append_forged(container::Blockchain& chain, const QString& digest, const QString& operation,
                   bool sealed) {
    const container::ChainSealing sealing(
        chain, platform::SecureBytes::from(platform::random_bytes(32)), nullptr);
    chain.add_block(container::Block(digest, {}, operation, digest, QStringLiteral("alice"),
                                     QStringLiteral("forged")));
    if (sealed) sealing.seal_last(chain);
}

}  // namespace

// Ordinary use: two copies of one container decrypted apart, and a sound form made from the
// same source, each keep their own line of history; neither reads as a cut-off other.
TEST_F(CliChainSeal, CopiesAndASoundFormOfOneContainerRaiseNoAlarm) {
    const QString first = placed(QStringLiteral("sealed.txt.vqel"), QStringLiteral("one.vqel"));
    const QString second = placed(QStringLiteral("sealed.txt.vqel"), QStringLiteral("two.vqel"));
    ASSERT_EQ(run_cli({QStringLiteral("decrypt"), QStringLiteral("--password-stdin"), first},
                      "seal pw\n")
                  .exit_code,
              0);
    const CliResult copy = run_cli({QStringLiteral("chain"), second});
    EXPECT_EQ(copy.exit_code, 0) << copy.out.toStdString();
    EXPECT_FALSE(copy.out.contains(QStringLiteral("この端末で以前確認した履歴")));

    const QString source = file(QStringLiteral("w.txt"), "sound");
    for (const char* form : {"", "--wav"}) {
        QStringList args{QStringLiteral("encrypt"), QStringLiteral("--password-stdin"), source};
        if (*form) args << QString::fromUtf8(form);
        ASSERT_EQ(run_cli(args, "w pw\n").exit_code, 0);
    }
    // The sound form carried the history over (its password verified the tags).
    const CliResult wav = run_cli({QStringLiteral("chain"), source + QStringLiteral(".vqelwav")});
    EXPECT_TRUE(wav.out.contains(QStringLiteral("2 ブロック"))) << wav.out.toStdString();
    const CliResult vqel = run_cli({QStringLiteral("chain"), source + QStringLiteral(".vqel")});
    EXPECT_EQ(vqel.exit_code, 0) << vqel.out.toStdString();
    EXPECT_FALSE(vqel.out.contains(QStringLiteral("この端末で以前確認した履歴")));
}

// Histories nobody with the owner's key or the password wrote: none is called verified, none
// is sealed over by a decryption or carried into a new container, none is recorded.
TEST_F(CliChainSeal, WhatNobodyVerifiedIsNeitherCalledVerifiedNorSealedOverNorRecorded) {
    const Parts genuine = taken_apart(data_path(QStringLiteral("sealed.txt.vqel")));
    const QString digest = genuine.chain.chain.front().file_hash;
    const QString identity = container::chain_identity(genuine.chain);
    using Chain = container::Blockchain;
    const struct {
        const char* what;
        std::function<void(const QString&)> write;
        int chain_exit;     // -1: any failure
        const char* words;  // in `chain`'s output
        int strict_exit;    // of `check --require-sealed`: 1 unhealthy, 4 damaged
    } cases[] = {
        {"a made-up history: a fresh identity, random tags",
         [&](const QString& path) {
             Chain made_up;
             for (const char* op : {"Encrypt", "Decrypt", "Decrypt"})
                 append_forged(made_up, digest, QString::fromUtf8(op), true);
             write_container(path, {genuine.part}, made_up, platform::ContainerForm::Xz);
         },
         0, "未確認です", 1},
        {"a forged block, then an unsealed Encrypt block",
         [&](const QString& path) {
             Chain chain = genuine.chain;
             append_forged(chain, digest, QStringLiteral("Decrypt"), true);
             append_forged(chain, digest, QStringLiteral("Encrypt"), false);
             write_container(path, {genuine.part}, chain, platform::ContainerForm::Xz);
         },
         0, "最後のブロックが封印されていません", 1},
        {"a seal that names another position",
         [&](const QString& path) {
             Chain chain = genuine.chain;
             auto seal = container::ChainSeal::parse(chain.chain[2].seal);
             seal->position = 1;
             chain.chain[2].seal = seal->text();
             write_container(path, {genuine.part}, chain, platform::ContainerForm::Xz);
         },
         1, "ブロックが挿入されたか、並べ替えられています", 1},
        {"bytes after the xz stream",
         [&](const QString& path) {
             write_bytes(path, read_bytes(data_path(QStringLiteral("sealed.txt.vqel"))) +
                                   QByteArray(64, '\x5a'));
         },
         -1, "余分なデータ", 4},
    };
    const QString ledger_path = QDir(env.app_dir()).filePath(QStringLiteral("chain_heads.db"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(ledger_path);
        const QString path = env.path(QStringLiteral("report.txt.vqel"));
        QFile::remove(path);
        c.write(path);
        const QByteArray before = read_bytes(path);
        const QString made_identity = [&] {
            try {
                return container::chain_identity(taken_apart(path).chain);
            } catch (const std::exception&) {
                return identity;
            }
        }();

        const CliResult chain = run_cli({QStringLiteral("chain"), path});
        if (c.chain_exit >= 0) {
            EXPECT_EQ(chain.exit_code, c.chain_exit) << chain.out.toStdString();
        } else {
            EXPECT_NE(chain.exit_code, 0);
        }
        EXPECT_TRUE((chain.out + chain.err).contains(QString::fromUtf8(c.words)))
            << chain.out.toStdString() << chain.err.toStdString();
        EXPECT_FALSE(chain.out.contains(QStringLiteral("確認しました"))) << chain.out.toStdString();
        const CliResult strict =
            run_cli({QStringLiteral("check"), QStringLiteral("--require-sealed"), path});
        EXPECT_EQ(strict.exit_code, c.strict_exit) << strict.out.toStdString();

        // The password opens the content; the history is left exactly as it was.
        const CliResult opened = run_cli(
            {QStringLiteral("decrypt"), QStringLiteral("--password-stdin"), path}, "seal pw\n");
        EXPECT_NE(opened.exit_code, 0);
        EXPECT_EQ(read_bytes(env.path(QStringLiteral("report.txt_decrypted"))),
                  QByteArray("the sealed history of one file\n").repeated(20));
        EXPECT_EQ(read_bytes(path), before);
        EXPECT_FALSE(storage::ChainHeadLedger(ledger_path).recorded(made_identity, path));

        // Encrypting its source again starts a history of its own, and says so.
        write_bytes(env.path(QStringLiteral("report.txt")), "a new version");
        const CliResult sealed = run_cli(
            {QStringLiteral("encrypt"), QStringLiteral("--password-stdin"),
             env.path(QStringLiteral("report.txt"))},
            "seal pw\n");
        EXPECT_EQ(sealed.exit_code, 0) << sealed.err.toStdString();
        EXPECT_TRUE(sealed.err.contains(QStringLiteral("引き継がず"))) << sealed.err.toStdString();
        const Chain fresh = taken_apart(path).chain;
        EXPECT_EQ(fresh.chain.size(), 1u);
        EXPECT_NE(container::chain_identity(fresh), made_identity);
        QFile::remove(env.path(QStringLiteral("report.txt")));
        QFile::remove(env.path(QStringLiteral("report.txt_decrypted")));
    }

    // The genuine container, its head signed by a trusted key, hands its history on.
    const QString path = placed(QStringLiteral("sealed.txt.vqel"));
    write_bytes(env.path(QStringLiteral("sealed.txt")), "a new version");
    const CliResult sealed = run_cli({QStringLiteral("encrypt"), QStringLiteral("--password-stdin"),
                                      env.path(QStringLiteral("sealed.txt"))},
                                     "seal pw\n");
    EXPECT_EQ(sealed.exit_code, 0) << sealed.err.toStdString();
    EXPECT_FALSE(sealed.err.contains(QStringLiteral("引き継がず")));
    const Chain carried = taken_apart(path).chain;
    EXPECT_EQ(carried.chain.size(), 4u);
    EXPECT_EQ(container::chain_identity(carried), identity);
}
