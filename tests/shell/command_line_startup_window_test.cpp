// Start-up with arguments: the export switch before the login gate, a container path after
// it. The real windows run their own event loops; a watcher acts on each window as it shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <functional>

#include "keys/key_store.h"
#include "platform/credential_store.h"
#include "shell/password_memo_window.h"
#include "shell/startup.h"
#include "storage/settings_db.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/test_env.h"

namespace kessvane {

using namespace kessvane::platform;
using namespace kessvane::storage;
using namespace kessvane::shell;
namespace {

using namespace Qt::Literals::StringLiterals;
using test::FakePrompts;

// Records every window that shows and, once its event loop runs, hands it to `act`.
class WindowWatcher : public QObject {
public:
    // A filter on the application object sees the events of widgets it was not given, so the
    // start-up code needs no knowledge of the watcher.
    WindowWatcher() { qApp->installEventFilter(this); }
    ~WindowWatcher() override { qApp->removeEventFilter(this); }

    // Unless a test sets its own handler, a window is closed as soon as its loop runs, so the run
    // does not wait for input.
    std::function<void(QWidget*)> act = [](QWidget* w) { w->close(); };
    QStringList shown;

    bool eventFilter(QObject* object, QEvent* event) override {
        // Each path returns false, so the event still reaches its receiver and the watcher merely
        // looks on.
        if (event->type() != QEvent::Show || !object->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(object);
        // A window can be shown more than once. The property marks it at the first time, so it is
        // recorded and handed to act once.
        if (!widget->isWindow() || widget->property("kv_watched").toBool()) return false;
        widget->setProperty("kv_watched", true);
        shown << QString::fromLatin1(widget->metaObject()->className());
        QPointer<QWidget> guarded(widget);
        // The Show event arrives while show() is still at work. Queuing the call puts act off
        // until an event loop runs, and the QPointer drops a window that was deleted in between.
        QMetaObject::invokeMethod(
            this,
            [this, guarded] {
                if (guarded) act(guarded);
            },
            Qt::QueuedConnection);
        return false;
    }
};

// The widgets are looked up by object name, so these two names have to match the ones set in the
// login window.
void log_in(QWidget* login, const QString& password) {
    login->findChild<QLineEdit*>(u"password_entry"_s)->setText(password);
    login->findChild<QPushButton*>(u"login_button"_s)->click();
}

class ArgumentStartup : public ::testing::Test {
protected:
    void SetUp() override { store.secret = MASTER; }
    void TearDown() override {
        prompts.expect_drained_and_reset();
        // Closed windows may still wait for their posted deletion. Delivering it first leaves only
        // real leftovers for the check below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "a window was left behind";
    }
    int start(const QStringList& arguments) {
        // What start-up prints to standard output is captured and dropped; the status is what the
        // tests use.
        testing::internal::CaptureStdout();
        const int status = run_startup(ctx, arguments);
        testing::internal::GetCapturedStdout();
        return status;
    }
    // The boxes after the key pair's own ones.
    QStringList later_titles() const {
        QStringList out;
        // A box becomes kind and title, as in info:情報. Those titled 鍵生成 belong to making the key
        // pair and are left out.
        for (const auto& c : prompts.calls)
            if (c.title != u"鍵生成"_s) out << c.kind + u':' + c.title;
        return out;
    }

    const QString MASTER = u"master"_s;
    test::TempAppData app_data;
    FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store, nullptr};
    WindowWatcher watcher;
};

TEST_F(ArgumentStartup, ExportSwitchAloneRunsBeforeTheLoginGate) {
    // An empty answer stands for a dismissed password prompt: an information box follows and the
    // status is still 0.
    prompts.text(std::nullopt);
    EXPECT_EQ(start({u"--exportpri"_s}), 0);
    EXPECT_TRUE(watcher.shown.isEmpty()) << watcher.shown.join(u", "_s).toStdString();
    EXPECT_EQ(later_titles(), (QStringList{u"ask_text:マスターパスワード入力"_s, u"info:情報"_s}));
}

TEST_F(ArgumentStartup, ExportWithoutAMasterPasswordEndsWithStatusOne) {
    // With no master password stored there is nothing to compare the typed text with, so the
    // export ends in an error box.
    store.secret.reset();
    prompts.text(u"anything"_s);
    EXPECT_EQ(start({u"--exportpri"_s}), 1);
    EXPECT_TRUE(watcher.shown.isEmpty());
    EXPECT_EQ(prompts.calls.back().title, u"Error"_s);
    prompts.expect_drained_and_reset();
}

TEST_F(ArgumentStartup, ExportSwitchWithMoreArgumentsIsAPathWithoutExtension) {
    // With this setting off no login window comes up, and the run goes straight on to the
    // argument.
    save_master_password_setting(false);
    // Two arguments are no export switch, so the first is taken as a path. It has no extension,
    // and nothing is opened for it or for extra.vqel.
    EXPECT_EQ(start({u"--exportpri"_s, u"extra.vqel"_s}), 0);
    EXPECT_TRUE(watcher.shown.isEmpty()) << watcher.shown.join(u", "_s).toStdString();
    EXPECT_TRUE(later_titles().isEmpty());
}

TEST_F(ArgumentStartup, ContainerPathOpensTheCommandLineWindowAfterTheLogin) {
    const QString container = app_data.path(u"a.vqel"_s);
    test::write_bytes(container, "untouched");
    watcher.act = [this](QWidget* w) {
        if (w->inherits("kessvane::auth::LoginWindow")) {
            log_in(w, MASTER);
        } else if (auto* memo = qobject_cast<PasswordMemoWindow*>(w)) {
            memo->cancel_button()->click();
        } else {
            ADD_FAILURE() << "unexpected window " << w->metaObject()->className();
            w->close();
        }
    };
    // The first argument alone is served: second.rqel leads to no window and no box.
    EXPECT_EQ(start({container, u"second.rqel"_s}), 0);
    EXPECT_EQ(watcher.shown, (QStringList{u"kessvane::auth::LoginWindow"_s,
                                          u"kessvane::shell::PasswordMemoWindow"_s}));
    EXPECT_EQ(later_titles(), QStringList{u"info:情報"_s});
    EXPECT_EQ(test::read_bytes(container), QByteArray("untouched"));
    prompts.expect_drained_and_reset();
}

TEST_F(ArgumentStartup, ClosedLoginWindowLeavesTheContainerAlone) {
    const QString container = app_data.path(u"a.rqel"_s);
    test::write_bytes(container, "untouched");
    // The default handler closes the login window, which ends start-up with its own status before
    // the container is looked at.
    EXPECT_EQ(start({container}), EXIT_LOGIN_REFUSED);
    EXPECT_EQ(watcher.shown, QStringList{u"kessvane::auth::LoginWindow"_s});
    EXPECT_TRUE(later_titles().isEmpty());
    EXPECT_EQ(test::read_bytes(container), QByteArray("untouched"));
}

}  // namespace
}  // namespace kessvane
