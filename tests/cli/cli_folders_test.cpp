// kessvane-cli encrypt and decrypt over whole folders (--recursive): real trees with Japanese
// names, links and containers in them, files that fail in the middle, and the closing summary.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "cli_runner.h"
#include "support/test_env.h"

using namespace kessvane;
using namespace kessvane::test;

namespace {

const QByteArray PASSWORD_LINE = "pass word\n";

class CliFolders : public CliFileTest {
protected:
    CliResult run(
        const QString& command, const QString& folder,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        return run_cli(
            {command, QStringLiteral("--recursive"), QStringLiteral("--password-stdin"), folder},
            PASSWORD_LINE, environment);
    }
};

// Every file on its own: its own container (so its own salt), containers and links passed by,
// Japanese names under the C locale; the way back skips the plain files and names the one
// container it cannot decrypt.
TEST_F(CliFolders, EncryptsAndDecryptsEveryFileOfATreeOnItsOwn) {
    KV_POSIX_ONLY("symbolic links in the tree");
    const QString root = env.path(QStringLiteral("書類"));
    const QString a = file(QStringLiteral("書類/見積.txt"), "same bytes");
    const QString b = file(QStringLiteral("書類/写し.txt"), "same bytes");
    const QString c = file(QStringLiteral("書類/下/深い/図.bin"), QByteArray(70000, '\x01'));
    const QString old = file(QStringLiteral("書類/古い.txt.VQEL"), "not a container");
    const QString outside = file(QStringLiteral("外.txt"), "outside");
    ASSERT_TRUE(QFile::link(outside, env.path(QStringLiteral("書類/リンク.txt"))));
    ASSERT_TRUE(QFile::link(env.path(QString()), env.path(QStringLiteral("書類/下/上へ"))));

    QProcessEnvironment c_locale = QProcessEnvironment::systemEnvironment();
    c_locale.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    const CliResult enc = run(QStringLiteral("encrypt"), root, c_locale);
    ASSERT_EQ(enc.exit_code, 0) << enc.err.toStdString();
    for (const QString& f : {a, b, c}) {
        EXPECT_TRUE(enc.out.contains(QStringLiteral("暗号化完了: %1.vqel").arg(f)))
            << f.toStdString();
    }
    EXPECT_TRUE(enc.out.contains(QStringLiteral("まとめ: 処理 3 件、スキップ 3 件、失敗 0 件\n")))
        << enc.out.toStdString();
    EXPECT_TRUE(enc.out.contains(QStringLiteral("  スキップ: 暗号化済みのコンテナ (1 件)\n")));
    EXPECT_TRUE(enc.out.contains(env.path(QStringLiteral("書類/リンク.txt"))));
    EXPECT_NE(read_bytes(a + QStringLiteral(".vqel")), read_bytes(b + QStringLiteral(".vqel")))
        << "the same bytes sealed twice differ: a salt and nonce per file";
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral(".vqel")));
    EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("書類/リンク.txt.vqel"))));
    EXPECT_EQ(read_bytes(old), "not a container");

    const CliResult dec = run(QStringLiteral("decrypt"), root);
    EXPECT_EQ(dec.exit_code, 2) << "its one failure: a file that is no container";
    EXPECT_TRUE(
        dec.err.contains(QStringLiteral("パスワードで暗号化したファイルの形式ではありません")))
        << dec.err.toStdString();
    EXPECT_EQ(read_bytes(env.path(QStringLiteral("書類/見積.txt_decrypted"))), "same bytes");
    EXPECT_EQ(read_bytes(env.path(QStringLiteral("書類/写し.txt_decrypted"))), "same bytes");
    EXPECT_EQ(read_bytes(env.path(QStringLiteral("書類/下/深い/図.bin_decrypted"))),
              QByteArray(70000, '\x01'));
    EXPECT_TRUE(dec.out.contains(QStringLiteral("まとめ: 処理 3 件、スキップ 5 件、失敗 1 件\n")))
        << dec.out.toStdString();
    EXPECT_TRUE(dec.out.contains(QStringLiteral("  スキップ: コンテナではないファイル (3 件)\n")));
    EXPECT_TRUE(dec.out.contains(QStringLiteral("  失敗: %1: ").arg(old))) << dec.out.toStdString();
    EXPECT_EQ(read_bytes(old), "not a container");
}

// A file whose container cannot be written fails on its own: the others are sealed and, with
// delete_mode auto, disposed of; the failed one keeps its source and is named with the reason.
TEST_F(CliFolders, AFailureInTheMiddleStopsNothingAndKeepsThatSource) {
    set_delete_mode("auto");
    const QString root = env.path(QStringLiteral("束"));
    const QString a = file(QStringLiteral("束/1.txt"), "one");
    const QString b = file(QStringLiteral("束/2.txt"), "two");
    const QString c = file(QStringLiteral("束/3.txt"), "three");
    // A folder where the second container would go.
    ASSERT_TRUE(QDir().mkpath(b + QStringLiteral(".vqel")));

    const CliResult enc = run(QStringLiteral("encrypt"), root);
    EXPECT_EQ(enc.exit_code, 1);
    EXPECT_TRUE(QFileInfo(a + QStringLiteral(".vqel")).isFile());
    EXPECT_TRUE(QFileInfo(c + QStringLiteral(".vqel")).isFile());
    EXPECT_FALSE(QFileInfo::exists(a)) << "delete_mode auto disposes of each sealed source";
    EXPECT_FALSE(QFileInfo::exists(c));
    EXPECT_EQ(read_bytes(b), "two");
    EXPECT_TRUE(enc.out.contains(QStringLiteral("まとめ: 処理 2 件、スキップ 0 件、失敗 1 件\n")))
        << enc.out.toStdString();
    EXPECT_TRUE(enc.out.contains(QStringLiteral("  失敗: %1: ").arg(printed(b))))
        << enc.out.toStdString();
    EXPECT_TRUE(enc.err.contains(printed(b))) << enc.err.toStdString();
}

TEST_F(CliFolders, MissingFoldersAreUsageErrorsAndEmptyOnesNeedNoPassword) {
    const CliResult missing = run_cli({QStringLiteral("encrypt"), QStringLiteral("--recursive"),
                                       env.path(QStringLiteral("無い"))});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("ファイルまたはフォルダが見つかりません")));

    ASSERT_TRUE(QDir().mkpath(env.path(QStringLiteral("空"))));
    for (const QString& command : {QStringLiteral("encrypt"), QStringLiteral("decrypt")}) {
        const CliResult empty =
            run_cli({command, QStringLiteral("--recursive"), env.path(QStringLiteral("空"))});
        EXPECT_EQ(empty.exit_code, 0) << empty.err.toStdString();
        EXPECT_EQ(empty.out, QStringLiteral("まとめ: 処理 0 件、スキップ 0 件、失敗 0 件\n"));
    }
}

}  // namespace
