// The start-up sequence in process: a temporary APPDATA, MemoryStore as the credential
// store, FakePrompts for the boxes, and the real login and main windows, which a polling
// driver operates while their event loops run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <optional>

#include "auth/login_window.h"
#include "keys/key_store.h"
#include "platform/credential_store.h"
#include "platform/errors.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "storage/load_conf.h"
#include "storage/settings_db.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/test_env.h"

namespace kessvane {

using namespace kessvane::platform;
using namespace kessvane::storage;
using namespace kessvane::keys;
using namespace kessvane::auth;
using namespace kessvane::shell;
namespace {

using namespace test;

// Acts on each login window once when it shows, and closes each main window.
class WindowDriver {
public:
    // Takes the action to perform on a login window and starts polling at once. run_startup()
    // blocks while its windows are open, so the driver must exist before the start and stay alive
    // until it returns.
    explicit WindowDriver(std::function<void(LoginWindow&)> on_login)
        : on_login_(std::move(on_login)) {
        // The timer is a member, so the connection that captures this ends together with the
        // driver.
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(5);
    }
    // Running totals for this driver, read by the tests after the start has returned. A driver
    // kept over two starts would add them up.
    int login_windows = 0;
    int main_windows = 0;
    int main_windows_off_centre = 0;  // owned by no window, each opens in the middle

private:
    void poll() {
        // A window that nobody ends would hang the test: close it and say so.
        if (++polls_ > STUCK_POLLS) {
            // With a tick every 5 ms, 4000 polls come to at least 20 seconds. The count covers the
            // driver's whole life, not one window. Closing what is visible lets the blocked start
            // return, and the reset gives whatever opens next the same time again.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->isVisible()) {
                    ADD_FAILURE() << "window left open: " << top->metaObject()->className();
                    top->close();
                }
            }
            polls_ = 0;
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // A window stays visible over many ticks, so a property on the window itself records
            // that it has been handled. A window opened later has no such mark and is handled in
            // its turn.
            if (!top->isVisible() || top->property("kv_seen").toBool()) continue;
            if (auto* login = qobject_cast<LoginWindow*>(top)) {
                // Marked and counted before the action runs, because the action may end the
                // window.
                top->setProperty("kv_seen", true);
                ++login_windows;
                on_login_(*login);
            } else if (qobject_cast<MainWindow*>(top)) {
                top->setProperty("kv_seen", true);
                ++main_windows;
                const QPoint middle = top->screen()->availableGeometry().center();
                // Allows a few pixels for rounding, with both axes added together: 2 across and 2
                // down makes 4 and passes, 3 and 2 makes 5 and is counted.
                if ((top->frameGeometry().center() - middle).manhattanLength() > 4)
                    ++main_windows_off_centre;
                // Nobody else would end the main window, and the start does not return while it is
                // open.
                top->close();
            }
        }
    }
    static constexpr int STUCK_POLLS = 4000;
    std::function<void(LoginWindow&)> on_login_;
    QTimer timer_;
    int polls_ = 0;
};

void enter(LoginWindow& w, const QString& text) {
    w.findChild<QLineEdit*>(QStringLiteral("password_entry"))->setText(text);
}
// click() runs the button's handlers before it returns, so several presses in a row take effect in
// order. It does nothing on a disabled button.
void press(LoginWindow& w, const char* name) {
    w.findChild<QPushButton*>(QString::fromLatin1(name))->click();
}
// The text is captured by value because the returned action runs later, from the driver's timer.
std::function<void(LoginWindow&)> log_in_with(const QString& text) {
    return [text](LoginWindow& w) {
        enter(w, text);
        press(w, "login_button");
    };
}

// A test arranges the store, the settings or config.ini, puts a WindowDriver in place and calls
// start(); afterwards it checks the status, the driver's counters and the recorded prompts.
class StartupTest : public ::testing::Test {
protected:
    void TearDown() override { prompts.expect_drained_and_reset(); }

    // One start with a WindowDriver in place; what the key store prints is dropped.
    int start(const QStringList& arguments = {}) {
        testing::internal::CaptureStdout();
        // Returns once the windows have ended, so a test without a driver could wait here without
        // end.
        const int status = run_startup(ctx, arguments);
        testing::internal::GetCapturedStdout();
        return status;
    }

    // A key folder that does not exist gives an empty list, the same as an empty one.
    QStringList key_files() const { return QDir(key_dir()).entryList(QDir::Files); }

    TempAppData app;
    FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store, nullptr};
};

// A newcomer's first sight is the login window that says what to do; the key pair, which needs
// the master password, is made as soon as the login window has registered one.
TEST_F(StartupTest, FirstStartOpensOnTheLoginGuidanceAndMakesKeysOnceRegistered) {
    {
        // Taken at the moment the login window shows, to prove that no box came before it. The
        // enclosing block also ends the first driver before the second is created; otherwise both
        // would act on the windows of the second start.
        std::size_t boxes_before_login = 0;
        WindowDriver first([this, &boxes_before_login](LoginWindow& w) {
            boxes_before_login = prompts.calls.size();
            EXPECT_NE(w.findChild<QWidget*>(QStringLiteral("first_start_hint")), nullptr);
            enter(w, QStringLiteral("はじめての pw"));
            // The answer has to be queued before the press, because the confirmation is asked
            // while the click is still being handled.
            prompts.yes_no(true);
            press(w, "register_button");
            press(w, "login_button");
        });
        EXPECT_EQ(start(), 0);
        EXPECT_EQ(first.login_windows, 1);
        EXPECT_EQ(first.main_windows, 1);
        EXPECT_EQ(first.main_windows_off_centre, 0);
        EXPECT_EQ(boxes_before_login, 0u);
        // The registration question, its completion notice and the key generation notice, in that
        // order.
        ASSERT_EQ(prompts.calls.size(), 3u);
        EXPECT_EQ(prompts.calls[0].title, QStringLiteral("初期設定"));
        EXPECT_EQ(prompts.calls[1].title, QStringLiteral("設定完了"));
        EXPECT_EQ(prompts.calls[2].title, QStringLiteral("鍵生成"));
        EXPECT_TRUE(prompts.of_kind(QStringLiteral("error")).empty());
        EXPECT_EQ(store.secret, QStringLiteral("はじめての pw"));
        EXPECT_EQ(key_files().size(), 3);
        EXPECT_TRUE(QFileInfo::exists(QDir(app.app_dir()).filePath(QStringLiteral("config.ini"))));
        prompts.expect_drained_and_reset();
    }

    WindowDriver second(log_in_with(QStringLiteral("はじめての pw")));
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(second.main_windows, 1);
    EXPECT_TRUE(prompts.calls.empty());
    // Still three files and no box: the second start found the existing pair and made no further
    // one.
    EXPECT_EQ(key_files().size(), 3);
}

// With the login switched off and nothing registered, nothing fails on screen: the pair waits.
TEST_F(StartupTest, NoMasterPasswordAndNoLoginStartsWithoutABox) {
    save_master_password_setting(false);
    WindowDriver driver([](LoginWindow&) { ADD_FAILURE() << "login window with the switch off"; });
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(driver.main_windows, 1);
    EXPECT_TRUE(prompts.calls.empty());
    EXPECT_TRUE(key_files().isEmpty());
}

// Each case ends the login without the right password. The errors field is the number of error
// boxes expected, one for each wrong attempt: 0, 1 and 3.
TEST_F(StartupTest, RefusedLoginEndsWithMinusOneAndNoMainWindow) {
    store.secret = QStringLiteral("pw");
    struct Case {
        const char* what;
        std::function<void(LoginWindow&)> action;
        int errors;
    };
    const Case cases[] = {
        {"closed", [](LoginWindow& w) { w.close(); }, 0},
        {"closed after a wrong password",
         [](LoginWindow& w) {
             enter(w, QStringLiteral("nope"));
             press(w, "login_button");
             w.close();
         },
         1},
        {"three wrong passwords",
         [](LoginWindow& w) {
             enter(w, QStringLiteral("nope"));
             // There is no close() here: the window must end by itself after the third wrong
             // password, or the driver would report it as left open.
             for (int i = 0; i < 3; ++i) press(w, "login_button");
         },
         3},
    };
    for (const Case& c : cases) {
        WindowDriver driver(c.action);
        // A container path waits behind the login gate as well.
        EXPECT_EQ(start({app.path(QStringLiteral("secret.txt.vqel"))}), EXIT_LOGIN_REFUSED)
            << c.what;
        EXPECT_EQ(driver.main_windows, 0) << c.what;
        EXPECT_EQ(prompts.of_kind(QStringLiteral("error")).size(), static_cast<size_t>(c.errors))
            << c.what;
        prompts.expect_drained_and_reset();
    }
}

TEST_F(StartupTest, LoginSwitchDecidesWhetherTheLoginWindowShows) {
    store.secret = QStringLiteral("pw");
    save_master_password_setting(false);
    {
        // The block ends this driver before the second start, where a login window is expected and
        // its action would report a failure.
        WindowDriver off([](LoginWindow&) { ADD_FAILURE() << "login window with the switch off"; });
        EXPECT_EQ(start(), 0);
        EXPECT_EQ(off.login_windows, 0);
        EXPECT_EQ(off.main_windows, 1);
        prompts.expect_drained_and_reset();
    }

    // A settings database that cannot be read counts as "login required".
    write_bytes(QDir(app.app_dir()).filePath(QStringLiteral("settings.db")), "not a database");
    WindowDriver broken(log_in_with(QStringLiteral("pw")));
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(broken.login_windows, 1);
    EXPECT_EQ(broken.main_windows, 1);
}

TEST_F(StartupTest, SecurityDefaultsFillOnlyWhatIsMissing) {
    store.secret = QStringLiteral("pw");
    // Without the login, each start goes straight to the main window, which the driver closes.
    save_master_password_setting(false);
    const QString config = QDir(app.app_dir()).filePath(QStringLiteral("config.ini"));
    // One of the two security keys is missing and the other has a chosen value. After the start
    // secure_delete reads as on, while secure_passes is still 7.
    write_bytes(config,
                "[general]\r\ndelete_mode = none\r\n\r\n[security]\r\nsecure_passes = 7\r\n");
    WindowDriver driver([](LoginWindow&) {});
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(is_secure_delete_enabled());  // added
    EXPECT_EQ(secure_delete_passes(), 7);     // kept
    prompts.expect_drained_and_reset();

    // Now both keys are present, so neither off nor 2 may be replaced by a default.
    write_bytes(config, "[security]\r\nsecure_delete = off\r\nsecure_passes = 2\r\n");
    EXPECT_EQ(start(), 0);
    EXPECT_FALSE(is_secure_delete_enabled());
    EXPECT_EQ(secure_delete_passes(), 2);
}

// Failures that no Part handles stop start-up with status 1 and a description on the error
// stream; no window opens.
TEST_F(StartupTest, FailuresOfSettingsAndLoginStopStartup) {
    // One way to make the start fail, with the text expected on the error stream. key_box is empty
    // when no box may appear.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* expected_in_stderr;
        std::optional<QString> key_box;  // the key store's own box, if any
    };
    const QString config = QDir(app.app_dir()).filePath(QStringLiteral("config.ini"));
    const Case cases[] = {
        {"config.ini that cannot be read",
         [&] { write_bytes(config, "[security]\r\nsecure_passes = 1\r\nsecure_passes = 2\r\n"); },
         "config.ini", std::nullopt},
        {"credential store that cannot be reached", [&] { store.fail = true; },
         "credential store unavailable",
         QStringLiteral("鍵生成中にエラーが発生しました。\ncredential store unavailable")},
    };
    for (const Case& c : cases) {
        c.arrange();
        WindowDriver driver([](LoginWindow&) { ADD_FAILURE() << "login window opened"; });
        // start() captures stdout itself. The error stream is captured separately, so the two can
        // be nested.
        testing::internal::CaptureStderr();
        const int status = start();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, EXIT_STARTUP_FAILED) << c.what;
        EXPECT_NE(err.find("[ERROR]"), std::string::npos) << c.what << ": " << err;
        EXPECT_NE(err.find(c.expected_in_stderr), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(driver.main_windows, 0);
        // The config.ini failure shows no box. The store failure shows the key store's own box as
        // well as the line on the error stream.
        ASSERT_EQ(prompts.calls.size(), c.key_box ? 1u : 0u) << c.what;
        if (c.key_box) {
            EXPECT_EQ(prompts.calls[0].text, *c.key_box) << c.what;
        }
        prompts.expect_drained_and_reset();
        // Both arrangements are undone after each round, so that the broken config.ini cannot be
        // what stops the next case.
        store.fail = false;
        QFile::remove(config);
    }
}

// Does without the StartupTest fixture, since this test points APPDATA at a place of its own.
TEST(StartupNoAppData, UnusableDataFolderStopsStartup) {
    QTemporaryDir dir;
    // A plain file where the data folder should be: no folder can be created below it, whatever
    // rights the user has.
    const QString not_a_folder = QDir(dir.path()).filePath(QStringLiteral("file"));
    write_bytes(not_a_folder, "x");
    const QByteArray old = qgetenv("APPDATA");
    qputenv("APPDATA", QFile::encodeName(not_a_folder));
    FakePrompts prompts;
    MemoryStore store;
    // A password is present, so the failure comes from the folder and not from a missing
    // registration.
    store.secret = QStringLiteral("pw");
    Context ctx{prompts, store, nullptr};
    testing::internal::CaptureStderr();
    const int status = run_startup(ctx, {});
    const std::string err = testing::internal::GetCapturedStderr();
    // Restored before the checks, because a failed ASSERT leaves the test at once and would carry
    // the unusable path into later tests.
    qputenv("APPDATA", old);
    EXPECT_EQ(status, EXIT_STARTUP_FAILED);
    EXPECT_NE(err.find("[ERROR]"), std::string::npos) << err;
    ASSERT_EQ(prompts.calls.size(), 1u);
    // Just the fixed first line is compared; what follows it describes the particular error.
    EXPECT_TRUE(
        prompts.calls[0].text.startsWith(QStringLiteral("鍵生成中にエラーが発生しました。\n")));
}

}  // namespace
}  // namespace kessvane
