// kessvane-cli with security keys: the password a key unlocks is an ordinary container
// password, for our own decrypt and for a reader written apart from this program; the key
// command on an empty and an enrolled data folder; what --key says when it cannot work.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <array>

#include "auth/security_keys.h"
#include "cli_runner.h"
#include "platform/app_paths.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/soft_authenticator.h"
#include "support/test_env.h"

using namespace kessvane;
using namespace kessvane::test;

namespace {

// A reader of password containers that shares nothing with ours: Python's lzma and the
// cryptography package, from the container layout alone.
const char* INDEPENDENT_READER = R"(
import hashlib, lzma, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
payload = lzma.decompress(open(sys.argv[1], 'rb').read())
part = payload[:payload.index(b'BLOCKCHAIN_DATA_START\n')]
key = hashlib.pbkdf2_hmac('sha1', sys.argv[2].encode('utf-8'), part[:16], 100000, 32)
sys.stdout.buffer.write(AESGCM(key).decrypt(part[16:28], part[28:], None))
)";

// The enrolled keys of this test's data folder, made through a software key the way the
// window's settings make them.
class CliSecurityKey : public CliFileTest {
protected:
    CliSecurityKey() {
        fido_init(0);
        key = std::make_unique<kessvane::testing::SoftAuthenticator>(
            kessvane::testing::device_secret(0x5A));
    }

    auth::SecurityKeys keys() {
        auth::SecurityKeyOptions options;
        options.devices = [this] {
            std::vector<auth::FidoDevice> devices;
            devices.emplace_back(kessvane::testing::open_soft_device(*key));
            return devices;
        };
        options.slots_path = auth::key_slots_path();
        options.wait_for_key = std::chrono::milliseconds(0);
        return auth::SecurityKeys(options);
    }

    std::unique_ptr<kessvane::testing::SoftAuthenticator> key;
    FakePrompts prompts;
    MemoryStore store;
    platform::Context ctx{prompts, store};
    auth::KeyConversation talk{ctx, {}, {}, {}};
};

}  // namespace

TEST_F(CliSecurityKey, TheUnlockedPasswordIsAnOrdinaryContainerPassword) {
    prompts.yes_no(true).yes_no(false);  // a key without a PIN, no second key
    ASSERT_TRUE(keys().enroll(talk));
    const QString code = prompts.of_kind(QStringLiteral("info")).back().text.split(u'\n')[2];
    const std::optional<QString> password = keys().unlock(talk)->current;
    ASSERT_EQ(password, code);

    const QString plain = file(QStringLiteral("report.txt"), "sealed through a key");
    ASSERT_EQ(run_cli({QStringLiteral("encrypt"), QStringLiteral("--password-stdin"), plain},
                      password->toUtf8() + '\n')
                  .exit_code,
              0);
    const QString vqel = plain + QStringLiteral(".vqel");

    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(INDEPENDENT_READER), vqel, code});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(python.readAllStandardOutput(), QByteArray("sealed through a key"));

    // The recovery code typed as the password opens it, as any password does.
    const CliResult opened =
        run_cli({QStringLiteral("decrypt"), QStringLiteral("--password-stdin"), vqel},
                code.toUtf8() + '\n');
    EXPECT_EQ(opened.exit_code, 0) << opened.err.toStdString();
    EXPECT_EQ(read_bytes(env.path(QStringLiteral("report.txt_decrypted"))),
              QByteArray("sealed through a key"));

    const CliResult listed = run_cli({QStringLiteral("key"), QStringLiteral("list")});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_TRUE(listed.out.startsWith(QStringLiteral("キー 1\t"))) << listed.out.toStdString();
    EXPECT_TRUE(listed.out.trimmed().endsWith(QStringLiteral("\tタッチ")));

    // Without a terminal a removal is only made when --yes says so.
    const CliResult refused =
        run_cli({QStringLiteral("key"), QStringLiteral("remove"), QStringLiteral("キー 1")});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--yes"))) << refused.err.toStdString();
    EXPECT_EQ(keys().list().size(), 1U);
    EXPECT_EQ(run_cli({QStringLiteral("key"), QStringLiteral("remove"), QStringLiteral("--yes"),
                       QStringLiteral("キー 1")})
                  .exit_code,
              0);
    EXPECT_TRUE(keys().list().empty());
}

TEST_F(CliSecurityKey, WhatTheKeyCommandsSayWhenTheyCannotWork) {
    const QString plain = file(QStringLiteral("a.txt"), "a");
    struct Case {
        QStringList args;
        QByteArray input;
        int exit_code;
        const char* says;
    };
    const Case cases[] = {
        {{QStringLiteral("key"), QStringLiteral("list")},
         {},
         0,
         "登録されているセキュリティキーはありません。"},
        {{QStringLiteral("encrypt"), QStringLiteral("--key"), plain},
         {},
         2,
         "端末がありません。--password-source key は PIN などを端末で尋ねます"},
        {{QStringLiteral("encrypt"), QStringLiteral("--key"), QStringLiteral("--pin-stdin"), plain},
         {},
         1,
         "セキュリティキーが登録されていません。kessvane-cli key enroll で登録してください。"},
        {{QStringLiteral("decrypt"), QStringLiteral("--password-source"), QStringLiteral("key"),
          QStringLiteral("--pin-stdin"), plain + QStringLiteral(".vqel")},
         {},
         2,
         "ファイルを読み込めません"},
        {{QStringLiteral("key"), QStringLiteral("enroll")},
         {},
         2,
         "端末がありません。回復コードは端末にだけ表示します"},
        {{QStringLiteral("encrypt"), QStringLiteral("--key"), QStringLiteral("--password-stdin"),
          plain},
         "x\n",
         2,
         "同時に指定できません"},
        {{QStringLiteral("key"), QStringLiteral("recover"), QStringLiteral("--code-stdin")},
         "ABCDE-FGHJK\n",
         1,
         "回復コードの長さが違います"},
        {{QStringLiteral("key"), QStringLiteral("remove"), QStringLiteral("キー 7")},
         {},
         2,
         "登録されていないセキュリティキーです"},
        {{QStringLiteral("key"), QStringLiteral("add")},
         {},
         1,
         "セキュリティキーが登録されていません。"},
        {{QStringLiteral("key"), QStringLiteral("shuffle")}, {}, 2, "使い方: kessvane-cli key"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.args.join(u' ').toStdString());
        const CliResult r = run_cli(t.args, t.input);
        EXPECT_EQ(r.exit_code, t.exit_code) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(t.says))) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(plain + QStringLiteral(".vqel")));
}
