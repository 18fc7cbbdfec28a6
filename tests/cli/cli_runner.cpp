#include "cli_runner.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <QDir>
#include <QProcess>

#include "storage/settings_db.h"

namespace kessvane::test {

void CliFileTest::SetUp() {
    storage::save_master_password_setting(false);
    set_delete_mode("none");
}

void CliFileTest::set_delete_mode(const char* mode) {
    write_bytes(QDir(env.app_dir()).filePath(QStringLiteral("config.ini")),
                QByteArray("[general]\ndelete_mode = ") + mode + "\n");
}

QString CliFileTest::file(const QString& name, const QByteArray& data) {
    const QString p = env.path(name);
    write_bytes(p, data);
    return p;
}

CliResult run_cli(const QStringList& args, const QByteArray& input,
                  const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
#ifdef _WIN32
    // Without a console of its own the program has no terminal, whatever runs the tests.
    p.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* a) { a->flags |= DETACHED_PROCESS; });
#else
    // A new session has no controlling terminal, whatever runs the tests.
    p.setChildProcessModifier([] { ::setsid(); });
#endif
    p.start(QStringLiteral(KV_CLI), args);
    EXPECT_TRUE(p.waitForStarted());
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(300000));
    CliResult r;
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
#ifdef _WIN32
    // Text on Windows ends its lines with CR LF; the tests read lines.
    r.out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    r.err.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return r;
}

}  // namespace kessvane::test
