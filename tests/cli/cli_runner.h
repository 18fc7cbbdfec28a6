#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "support/test_env.h"

namespace kessvane::test {

struct CliResult {
    int exit_code = -1;
    QString out;
    QString err;
};

// Runs kessvane-cli with `args`, feeding `input` on standard input, in a session of its own
// (so it has no terminal: questions are answered "no"). The environment is the test's own,
// APPDATA included, unless `env` is given.
CliResult run_cli(const QStringList& args, const QByteArray& input = {},
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// A temporary APPDATA without the login and with delete mode "none", for files made in it.
class CliFileTest : public ::testing::Test {
protected:
    void SetUp() override;
    void set_delete_mode(const char* mode);
    QString file(const QString& name, const QByteArray& data);

    TempAppData env;
};

}  // namespace kessvane::test
