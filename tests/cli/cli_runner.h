#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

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

}  // namespace kessvane::test
