// KeychainStore against a real Secret Service: the unlocked gnome-keyring that
// scripts/services/keyring.sh starts in the private session bus of scripts/test.sh.
#include "auth/keychain_store.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "platform/errors.h"

namespace kessvane {

using namespace kessvane::platform;
using namespace kessvane::auth;
namespace {

// Each test works on the one keyring entry, which outlives the process, so it is removed before
// and after the test and nothing an earlier run left can change the outcome.
class KeychainStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("KV_SECRET_SERVICE")) {
            GTEST_SKIP() << "no Secret Service here; scripts/test.sh provides one";
        }
        store.remove();
    }
    // gtest calls TearDown even when SetUp has skipped, so the variable is checked again; without
    // this, a run with no service would still call remove().
    void TearDown() override {
        if (qEnvironmentVariableIsSet("KV_SECRET_SERVICE")) store.remove();
    }

    // What another client of the Secret Service reads under our entry's attributes.
    static QString lookup_with_secret_tool() {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("Kessvane"),
                    QStringLiteral("user"), QStringLiteral("master_user")});
        EXPECT_TRUE(tool.waitForFinished(30000));
        // The output is compared untrimmed, so the leading and trailing blanks of the test secrets
        // count.
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    KeychainStore store;
};

TEST_F(KeychainStoreTest, MissingEntryIsNothing) {
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_NO_THROW(store.remove());
}

TEST_F(KeychainStoreTest, WriteReadReplaceDelete) {
    const QString secrets[] = {
        QStringLiteral("plain ascii"),
        QStringLiteral("日本語のマスターパスワード"),
        QStringLiteral("trailing blanks  "),
        QStringLiteral("  leading, 🔑 beyond the BMP"),
    };
    for (const QString& secret : secrets) {
        store.write(secret);  // creates or replaces
        EXPECT_EQ(store.read(), secret);
        EXPECT_EQ(lookup_with_secret_tool(), secret);
    }
    store.remove();
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_EQ(lookup_with_secret_tool(), QString());
}

// A process that reaches no session bus gets the store's own message, not "no entry".
TEST(KeychainStoreNoBus, FailuresAreStoreErrors) {
    // The threadsafe style starts the test program afresh for the child, so no bus connection
    // opened by an earlier test is carried into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir runtime;
    const auto child = [&runtime] {
        // Closes the usual ways to a session bus: the explicit address, the X11 display that
        // autolaunch needs, and the default socket, since the runtime directory is empty.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        KeychainStore store;
        int failures = 0;
        // Counts a call only if it throws CredentialStoreError with a non-empty message; a call
        // that returns normally adds nothing.
        auto expect_store_error = [&](auto&& call) {
            try {
                call();
            } catch (const CredentialStoreError& e) {
                if (!e.message().isEmpty()) ++failures;
                std::fprintf(stderr, "store error: %s\n", e.what());
            }
        };
        expect_store_error([&] { store.read(); });
        expect_store_error([&] { store.write(QStringLiteral("x")); });
        expect_store_error([&] { store.remove(); });
        // The count becomes the exit code: 3 means read, write and remove all failed as expected,
        // while one silent success would give 2.
        std::_Exit(failures);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(3), "store error: .+");
}

}  // namespace
}  // namespace kessvane
