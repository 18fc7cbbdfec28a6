#include "cli_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>

namespace kessvane::test {

CliResult run_cli(const QStringList& args, const QByteArray& input,
                  const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    // A new session has no controlling terminal, whatever runs the tests.
    p.setChildProcessModifier([] { ::setsid(); });
    p.start(QStringLiteral(KV_CLI), args);
    EXPECT_TRUE(p.waitForStarted());
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(300000));
    CliResult r;
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace kessvane::test
