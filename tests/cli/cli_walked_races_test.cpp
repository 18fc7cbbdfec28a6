// kessvane-cli encrypt and decrypt --recursive over a folder that another account changes while
// the run goes on: its file swapped for a link, the folder itself swapped for a link. Nothing
// outside the folder the run was given may be read, written or removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <thread>

#include "cli_runner.h"
#include "container/container_core.h"
#include "platform/work.h"
#include "support/test_env.h"
#include "support/walked_races.h"

using namespace kessvane;
using namespace kessvane::test;

namespace {

const QByteArray PASSWORD_LINE = "pw\n";

// True once process `pid` waits in a read of its standard input: the walk is behind it.
bool reading_stdin(qint64 pid) {
    QFile syscall(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!syscall.open(QIODevice::ReadOnly)) return false;
    return syscall.readAll().startsWith("0 0x0 ");  // read(0, ...)
}

// Runs kessvane-cli `args`, and `meanwhile` once it has walked the folders and waits for the
// password on its standard input; then gives it the password.
CliResult run_cli_after_walk(const QStringList& args, const std::function<void()>& meanwhile) {
    QProcess p;
    p.setChildProcessModifier([] { ::setsid(); });
    p.start(QStringLiteral(KV_CLI), args);
    EXPECT_TRUE(p.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!reading_stdin(p.processId()) && waited.elapsed() < 60000) QThread::msleep(5);
    EXPECT_TRUE(reading_stdin(p.processId())) << "never asked for the password";
    meanwhile();
    p.write(PASSWORD_LINE);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(300000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The container of `plain` at `path`, made elsewhere and moved in.
void put_container(const QString& path, const QByteArray& plain) {
    const QString made = path + QStringLiteral(".plain");
    write_bytes(made, plain);
    const QString container =
        container::encrypt_container({made, "pw", QString()}, platform::Work()).path;
    ASSERT_TRUE(QFile::remove(made));
    QFile::remove(path);
    ASSERT_TRUE(QFile::rename(container, path));
}

class CliWalkedRaces : public CliFileTest {};

// Each race between the walk and the work on the file, for both commands, with the source
// removed after its encryption: the file is passed over and "外" stays as it was.
TEST_F(CliWalkedRaces, AChangeAfterTheWalkNeverLeadsOutOfTheFolder) {
    set_delete_mode("auto");
    for (const char* command : {"encrypt", "decrypt"}) {
        for (const WalkedRace& race : walked_races()) {
            SCOPED_TRACE(std::string(command) + ": " + race.name);
            const bool decrypts = QByteArray(command) == "decrypt";
            const QString root =
                env.path(QString::fromUtf8(command) + u'/' + QString::fromUtf8(race.name));
            WalkedRaceFixture f(
                root, decrypts ? QStringLiteral("a.txt.vqel") : QStringLiteral("a.txt"), "inside");
            if (decrypts) {
                put_container(f.file, "inside");
                put_container(f.outside_file, OUTSIDE_BYTES);
                f.outside_before = f.outside_now();
            }
            const CliResult r =
                run_cli_after_walk({QString::fromUtf8(command), QStringLiteral("--recursive"),
                                    QStringLiteral("--password-stdin"), f.folder},
                                   [&] { race.change(f); });
            EXPECT_EQ(f.outside_now(), f.outside_before)
                << r.out.toStdString() << r.err.toStdString();
            EXPECT_FALSE(f.copied_inside(root, OUTSIDE_BYTES));
            EXPECT_TRUE(r.out.contains(QStringLiteral("スキップ"))) << r.out.toStdString();
        }
    }
}

// The review's case, with a real racing account: while encryptions with automatic removal run
// over the folder, another thread keeps swapping its file between a real file and a link to a
// file outside. The outside file is never encrypted, overwritten or removed.
TEST_F(CliWalkedRaces, ALinkSwappedInAndOutDuringRunsNeverReachesOutside) {
    set_delete_mode("auto");
    const QString root = env.path(QStringLiteral("競合"));
    WalkedRaceFixture f(root, QStringLiteral("a.txt"), "inside");
    const QString staging = QDir(root).filePath(QStringLiteral("staging"));
    ASSERT_TRUE(QDir().mkpath(staging));
    std::atomic<bool> stop{false};
    std::thread racer([&] {
        const QByteArray target = QFile::encodeName(f.file);
        const QByteArray real = QFile::encodeName(QDir(staging).filePath(QStringLiteral("real")));
        const QByteArray link = QFile::encodeName(QDir(staging).filePath(QStringLiteral("link")));
        const QByteArray outside = QFile::encodeName(f.outside_file);
        while (!stop) {
            write_bytes(QString::fromUtf8(real), "inside");
            ::rename(real.constData(), target.constData());
            ::usleep(200);
            ::symlink(outside.constData(), link.constData());
            ::rename(link.constData(), target.constData());
            ::usleep(200);
        }
    });
    QElapsedTimer spent;
    spent.start();
    for (int run = 0; run < 40 && spent.elapsed() < 120000; ++run) {
        run_cli({QStringLiteral("encrypt"), QStringLiteral("--recursive"),
                 QStringLiteral("--password-stdin"), f.folder},
                PASSWORD_LINE);
        QFile::remove(f.file + QStringLiteral(".vqel"));
        if (f.outside_now() != f.outside_before) break;
    }
    stop = true;
    racer.join();
    EXPECT_EQ(f.outside_now(), f.outside_before);
}

}  // namespace
