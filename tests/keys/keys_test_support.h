#pragma once
// Shared by the keys tests: the real openssl tool, and a fresh installation with its own key
// pair made by the key store under a registered master password.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "keys/key_store.h"
#include "platform/context.h"
#include "platform/credential_store.h"
#include "platform/files.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/test_env.h"

namespace kessvane::test {

using namespace kessvane::platform;
using namespace kessvane::keys;

struct ToolRun {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolRun run_tool(const QString& program, const QStringList& args,
                        const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    ToolRun r;
    if (!p.waitForStarted()) {
        r.err = "cannot start " + program.toUtf8();
        return r;
    }
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Runs openssl and fails the test when it does not succeed.
inline QByteArray openssl(const QStringList& args, const QByteArray& input = {}) {
    ToolRun r = run_tool(QStringLiteral("openssl"), args, input);
    EXPECT_EQ(r.exit_code, 0) << args.join(u' ').toStdString() << ": " << r.err.toStdString();
    return r.out;
}

// Key files made by `openssl genpkey`, kept in their own folder.
struct OpensslKey {
    QString private_pem;  // PKCS#8
    QString spki_pem;     // "PUBLIC KEY"
    QString pkcs1_pem;    // "RSA PUBLIC KEY"
};

inline OpensslKey make_openssl_key(const QString& dir, const QString& name, int bits) {
    OpensslKey k{QDir(dir).filePath(name + QStringLiteral(".key")),
                 QDir(dir).filePath(name + QStringLiteral("_spki.pem")),
                 QDir(dir).filePath(name + QStringLiteral("_pkcs1.pem"))};
    openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
             QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:%1").arg(bits),
             QStringLiteral("-out"), k.private_pem});
    openssl({QStringLiteral("pkey"), QStringLiteral("-in"), k.private_pem,
             QStringLiteral("-pubout"), QStringLiteral("-out"), k.spki_pem});
    openssl({QStringLiteral("rsa"), QStringLiteral("-in"), k.private_pem,
             QStringLiteral("-RSAPublicKey_out"), QStringLiteral("-out"), k.pkcs1_pem});
    return k;
}

inline QByteArray with_crlf(QByteArray text) {
    return text.replace("\n", "\r\n");
}

// A fresh installation: APPDATA in a temporary folder, a master password, the own key pair.
class Installation {
public:
    Installation() {
        store.secret = QStringLiteral("master-pw");
        generate_keys(ctx);
        EXPECT_EQ(prompts.of_kind(QStringLiteral("info")).size(), 1u) << "no key pair generated";
        prompts.expect_drained_and_reset();
    }
    QString file(const QString& name) const { return app.path(name); }

    TempAppData app;
    FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store, nullptr};
};

}  // namespace kessvane::test
