// The login switch of settings.db governs kessvane-cli as it governs the application.
#include <gtest/gtest.h>

#include <QFile>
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

// Runs encrypt, decrypt and chain with the login required or switched off, and with the credential
// store present or out of reach. Passwords go in on standard input in a fixed order: the master
// password first when its flag is given, then the file password. decrypts_with() shows afterwards
// which line became the file password; it sends no master password, so the login must be off
// before it is called.
QStringList encrypt_args(const QString& file, bool master_stdin) {
    QStringList args{QStringLiteral("encrypt"), QStringLiteral("--password-stdin")};
    if (master_stdin) args << QStringLiteral("--master-password-stdin");
    return args << file;
}

// Whether `container` opens with `password` (and leaves the decrypted file, removed again).
bool decrypts_with(const QString& container, const QByteArray& password) {
    const CliResult r =
        run_cli({QStringLiteral("decrypt"), QStringLiteral("--password-stdin"), container},
                password + "\n");
    QString out = container;
    // Turns f.txt.vqel into f.txt_decrypted. The replacement hits every occurrence, so the path
    // may hold .vqel only at its end.
    out.replace(QStringLiteral(".vqel"), QStringLiteral("_decrypted"));
    const bool opened = r.exit_code == 0 && QFile::exists(out);
    // Removed so that a later call cannot take this file for its own result; with nothing to
    // remove the call does no harm.
    QFile::remove(out);
    return opened;
}

// A session bus can be found by its address, through the runtime directory or by way of a display,
// so all of these go. Only the copy handed to the child process changes, not the test's own
// environment.
QProcessEnvironment without_credential_store() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var :
         {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
        env.remove(QString::fromUtf8(var));
    }
    return env;
}

}  // namespace

// With the login off the master-password line is taken all the same, so that the file password
// is the line after it; a credential store that cannot be reached does not stop the command.
TEST(CliLogin, WithTheLoginOffTheMasterPasswordLineIsStillTaken) {
    TempAppData env;
    save_master_password_setting(false);
    const QString src = env.path(QStringLiteral("f.txt"));
    write_bytes(src, "data");
    // Were the first line left unread, "master" would become the file password; the two
    // decryptions below tell the cases apart.
    const CliResult r =
        run_cli(encrypt_args(src, true), "master\nfile\n", without_credential_store());
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_FALSE(decrypts_with(src + QStringLiteral(".vqel"), "master"));
    EXPECT_TRUE(decrypts_with(src + QStringLiteral(".vqel"), "file"));
}

TEST(CliLogin, WithoutACredentialStoreNothingIsTouched) {
    KV_POSIX_ONLY("a credential store that can be absent (Windows always has its own)");
    TempAppData env;  // no settings row: the login is required
    const QString src = env.path(QStringLiteral("f.txt"));
    write_bytes(src, "data");
    const QProcessEnvironment no_store = without_credential_store();
    // The container named for decrypt and chain does not exist. The expected error is still the
    // one about the store, so the login has to come before any look at the file.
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
        // Skipping returns before the store is written, so a machine without the prepared service
        // keeps its entries untouched.
        if (!qEnvironmentVariableIsSet("KV_SECRET_SERVICE")) {
            GTEST_SKIP() << "no Secret Service here; scripts/test.sh provides one";
        }
        // The blank at the end is part of the password; the tests leave it out to get a near miss.
        store.write(QStringLiteral("マスター pw "));
        src = env.path(QStringLiteral("f.txt"));
        write_bytes(src, "data");
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, hence the same condition again before anything
        // is removed.
        if (qEnvironmentVariableIsSet("KV_SECRET_SERVICE")) store.remove();
    }
    bool container_written() const { return QFileInfo::exists(src + QStringLiteral(".vqel")); }

    TempAppData env;
    KeychainStore store;
    QString src;
};

TEST_F(CliLoginWithStore, RightMasterPasswordFromStdinComesBeforeTheFilePassword) {
    // No settings row is stored yet, so the login is required for this run.
    CliResult r = run_cli(encrypt_args(src, true), "マスター pw \nfile pw\n");
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_TRUE(container_written());
    save_master_password_setting(false);  // only the file password is read now
    EXPECT_TRUE(decrypts_with(src + QStringLiteral(".vqel"), "file pw"));
}

// The login switched off: --master-password-stdin still takes the first line, checks it when a
// master password is registered, and only then reads the file password.
TEST_F(CliLoginWithStore, WithTheLoginOffTheMasterPasswordLineIsTakenAndChecked) {
    save_master_password_setting(false);
    // The order of the rows matters: the last one removes the registered password, and nothing
    // puts it back. With a password registered, a wrong line or empty input fails even though the
    // login is off; with none, any line passes.
    const struct {
        bool registered;
        QByteArray input;
        int exit_code;
    } cases[] = {
        {true, "マスター pw \nfile pw\n", 0},
        {true, "マスター pw\nfile pw\n", 1},  // trailing blank missing
        {true, "", 1},
        {false, "whatever\nfile pw\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        if (!c.registered) store.remove();
        // Clears the container of the row before, so that container_written() speaks for this run
        // alone.
        QFile::remove(src + QStringLiteral(".vqel"));
        const CliResult r = run_cli(encrypt_args(src, true), c.input);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err.toStdString();
        EXPECT_EQ(container_written(), c.exit_code == 0);
        if (c.exit_code == 0) {
            EXPECT_TRUE(decrypts_with(src + QStringLiteral(".vqel"), "file pw"));
        } else {
            EXPECT_FALSE(r.err.isEmpty());
        }
    }
}

TEST_F(CliLoginWithStore, WrongMissingOrUnaskableMasterPasswordStopsEverything) {
    // In the last case the right password is on standard input, but without the flag it must not
    // be taken from there.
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
    // With the login required, an unregistered master password is an error of its own; with the
    // login off the same state lets encryption through.
    store.remove();
    CliResult unregistered = run_cli(encrypt_args(src, true), "x\nfile pw\n");
    EXPECT_EQ(unregistered.exit_code, 1);
    EXPECT_TRUE(unregistered.err.contains(QStringLiteral("登録されていません")));
    EXPECT_FALSE(container_written());
}

TEST_F(CliLoginWithStore, SwitchOffAsksNothing) {
    save_master_password_setting(false);
    // A master password is registered, yet the first line is already the file password, because
    // the switch is off and the flag is not given.
    CliResult r = run_cli(encrypt_args(src, false), "file pw\n");
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_TRUE(container_written());
}
