// kessvane-cli encrypt with disposal on: a container damaged on disk between its commit and its
// read-back keeps the source, and the command ends with status 1.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>

#include "cli_runner.h"
#include "storage/settings_db.h"
#include "support/test_env.h"

using namespace kessvane;
using namespace kessvane::storage;
using namespace kessvane::test;

namespace {

// Waits (up to a minute) for `name` to be moved into the folder watched by `fd`.
bool wait_for_move_into(int fd, const QByteArray& name) {
    alignas(inotify_event) char buffer[16384];
    for (int waited = 0; waited < 600; ++waited) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((e->mask & IN_MOVED_TO) && e->len > 0 && name == e->name) return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return false;
}

// Runs kessvane-cli with `args` (and `input` on standard input), stops it the moment `name`
// is moved into `folder`, cuts the last bytes off that file, and lets the command go on.
struct CutRun {
    int exit_code = -1;
    QString out;
    QString err;
};
CutRun run_and_cut(const QStringList& args, const QByteArray& input, const QString& folder,
                   const QString& name) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    EXPECT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_MOVED_TO), 0);
    QProcess cli;
    cli.setChildProcessModifier([] { ::setsid(); });
    cli.start(QStringLiteral(KV_CLI), args);
    EXPECT_TRUE(cli.waitForStarted());
    cli.write(input);
    cli.waitForBytesWritten();
    cli.closeWriteChannel();
    const bool moved = wait_for_move_into(watch, QFile::encodeName(name));
    ::kill(static_cast<pid_t>(cli.processId()), SIGSTOP);
    ::close(watch);
    EXPECT_TRUE(moved);
    const QString path = QDir(folder).filePath(name);
    QFile damaged(path);
    EXPECT_TRUE(damaged.resize(QFileInfo(path).size() - 20));
    ::kill(static_cast<pid_t>(cli.processId()), SIGCONT);
    EXPECT_TRUE(cli.waitForFinished(120000));
    return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
            QString::fromUtf8(cli.readAllStandardError())};
}

// A source large enough that its container takes a while to read back.
QByteArray large_source() {
    QByteArray data(32 << 20, '\0');
    for (qsizetype i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>(i >> 12);
    return data;
}

}  // namespace

// The container's footer is cut the moment its name appears (the command is stopped meanwhile),
// so the read-back cannot have finished before: the source stays in either disposal mode.
TEST(CliReadBack, AContainerCutAfterItsCommitKeepsTheSource) {
    TempAppData env;
    save_master_password_setting(false);
    const QString folder = env.path(QStringLiteral("書類"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray data = large_source();
    const struct {
        const char* mode;
        bool recursive;  // the folder named instead of the file: the summary counts a failure
    } cases[] = {{"auto", false}, {"ask", false}, {"auto", true}};
    for (const auto& [mode, recursive] : cases) {
        SCOPED_TRACE(std::string(mode) + (recursive ? " --recursive" : ""));
        write_bytes(QDir(env.app_dir()).filePath(QStringLiteral("config.ini")),
                    QByteArray("[general]\ndelete_mode = ") + mode + "\n");
        const QString source = QDir(folder).filePath(QStringLiteral("原本.bin"));
        write_bytes(source, data);
        QFile::remove(source + QStringLiteral(".vqel"));
        const QStringList args =
            recursive ? QStringList{QStringLiteral("encrypt"), QStringLiteral("--recursive"),
                                    QStringLiteral("--password-stdin"), folder}
                      : QStringList{QStringLiteral("encrypt"), QStringLiteral("--password-stdin"),
                                    source};
        const CutRun r = run_and_cut(args, "pass word\n", folder, QStringLiteral("原本.bin.vqel"));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral(
            "エラー: 書き込んだ暗号化ファイルを検証できませんでした。元のファイルは残しました。 ")))
            << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("削除確認")))
            << "no question about a source that stays";
        EXPECT_EQ(read_bytes(source), data);
        if (recursive) {
            EXPECT_TRUE(r.out.contains(QStringLiteral("処理 0 件、スキップ 0 件、失敗 1 件")))
                << r.out.toStdString();
        }
    }
}

TEST(CliReadBack, RsaEncryptVerifyFindsAContainerCutAfterItsCommit) {
    TempAppData env;
    save_master_password_setting(false);
    const QString key = env.path(QStringLiteral("key.pem"));
    const QString pub = env.path(QStringLiteral("pub.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                   QStringLiteral("-out"), key});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("pkey"), QStringLiteral("-in"), key, QStringLiteral("-pubout"),
                   QStringLiteral("-out"), pub});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    const QString source = env.path(QStringLiteral("for her.bin"));
    write_bytes(source, large_source());
    const CutRun r = run_and_cut({QStringLiteral("rsa-encrypt"), QStringLiteral("--to"), pub,
                                  QStringLiteral("--verify"), source},
                                 {}, env.root(), QStringLiteral("for her.bin.rqel"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.contains(
        source + QStringLiteral(".rqel: 書き込んだ暗号化ファイルを検証できませんでした: ")))
        << r.err.toStdString();
}
