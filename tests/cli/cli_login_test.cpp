// The login switch of settings.db governs kessvane-cli as it governs the application.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "auth/keychain_store.h"
#include "cli_runner.h"
#include "storage/settings_db.h"
#include "support/test_env.h"

using namespace kessvane;
using namespace kessvane::storage;
using namespace kessvane::auth;
using namespace kessvane::test;

namespace {

QStringList encrypt_args(const QString& file, bool master_stdin) {
    QStringList args{QStringLiteral("encrypt"), QStringLiteral("--password-stdin")};
    if (master_stdin) args << QStringLiteral("--master-password-stdin");
    return args << file;
}

}  // namespace

TEST(CliLogin, WithoutACredentialStoreNothingIsTouched) {
    TempAppData env;  // no settings row: the login is required
    const QString src = env.path(QStringLiteral("f.txt"));
    write_bytes(src, "data");
    QProcessEnvironment no_store = QProcessEnvironment::systemEnvironment();
    for (const char* var :
         {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
        no_store.remove(QString::fromUtf8(var));
    }
    const std::vector<QStringList> commands = {
        encrypt_args(src, true),
        {QStringLiteral("decrypt"), QStringLiteral("--password-stdin"),
         src + QStringLiteral(".vqel")},
        {QStringLiteral("chain"), src + QStringLiteral(".vqel")},
    };
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.first().toStdString());
        CliResult r = run_cli(args, "master\npw\n", no_store);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("資格情報ストアを利用できません")))
            << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(src + QStringLiteral(".vqel")));
    }
}

class CliLoginWithStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("KV_SECRET_SERVICE")) {
            GTEST_SKIP() << "no Secret Service here; scripts/test.sh provides one";
        }
        store.write(QStringLiteral("マスター pw "));
        src = env.path(QStringLiteral("f.txt"));
        write_bytes(src, "data");
    }
    void TearDown() override {
        if (qEnvironmentVariableIsSet("KV_SECRET_SERVICE")) store.remove();
    }
    bool container_written() const { return QFileInfo::exists(src + QStringLiteral(".vqel")); }

    TempAppData env;
    KeychainStore store;
    QString src;
};

TEST_F(CliLoginWithStore, RightMasterPasswordFromStdinComesBeforeTheFilePassword) {
    CliResult r = run_cli(encrypt_args(src, true), "マスター pw \nfile pw\n");
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_TRUE(container_written());
}

TEST_F(CliLoginWithStore, WrongMissingOrUnaskableMasterPasswordStopsEverything) {
    const std::pair<QStringList, QByteArray> cases[] = {
        {encrypt_args(src, true), "マスター pw\nfile pw\n"},  // trailing blank missing
        {encrypt_args(src, true), ""},
        {encrypt_args(src, false), "マスター pw \nfile pw\n"},  // no terminal to ask on
    };
    for (const auto& [args, input] : cases) {
        CliResult r = run_cli(args, input);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_FALSE(container_written());
    }
    store.remove();
    CliResult unregistered = run_cli(encrypt_args(src, true), "x\nfile pw\n");
    EXPECT_EQ(unregistered.exit_code, 1);
    EXPECT_TRUE(unregistered.err.contains(QStringLiteral("登録されていません")));
    EXPECT_FALSE(container_written());
}

TEST_F(CliLoginWithStore, SwitchOffAsksNothing) {
    save_master_password_setting(false);
    CliResult r = run_cli(encrypt_args(src, false), "file pw\n");
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_TRUE(container_written());
}
