// The Kessvane executable itself, as the desktop starts it, with the real credential store
// out of reach: start-up must stop with status 1 and say why on the error stream.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "support/test_env.h"

namespace kessvane {
namespace {

TEST(StartupProcess, UnreachableCredentialStoreEndsWithStatusOne) {
    KV_POSIX_ONLY("a credential store that can be out of reach (Windows always has its own)");
    test::TempAppData app;
    // With public.pem in place the key store has nothing to do, so the first thing that
    // needs the store is the login window.
    test::write_bytes(QDir(app.app_dir()).filePath(QStringLiteral("key/public.pem")),
                      "placeholder");
    QTemporaryDir runtime;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("APPDATA"), app.root());

    QProcess kessvane;
    kessvane.setProcessEnvironment(env);
    kessvane.start(QStringLiteral(KV_KESSVANE_EXE), QStringList{});
    ASSERT_TRUE(kessvane.waitForStarted());
    if (!kessvane.waitForFinished(120000)) {
        kessvane.kill();
        kessvane.waitForFinished();
        FAIL() << "Kessvane did not end (a window or box is waiting)";
    }
    const QString err = QString::fromUtf8(kessvane.readAllStandardError());
    EXPECT_EQ(kessvane.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kessvane.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("[ERROR] Start-up stopped"))) << err.toStdString();
    EXPECT_FALSE(
        QFileInfo::exists(QDir(app.app_dir()).filePath(QStringLiteral("key/private_key.enc"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(app.app_dir()).filePath(QStringLiteral("config.ini"))));
}

}  // namespace
}  // namespace kessvane
