/*
 * Drives the login window with synthetic keys and clicks, and checks its layout, its messages and
 * the result it leaves behind. The window reaches the scripted prompts and the in-memory store
 * through one context, so a test can set an answer or a store failure beforehand and inspect the
 * recorded calls and the stored secret afterwards. Clicks are handled synchronously, which is why
 * the checks can follow them directly. Most tests build the window themselves; the last ones go
 * through login_gui, whose own event loop has to be fed by a timer queued before the call.
 */
#include "auth/login_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "auth/master_password_manager.h"
#include "platform/errors.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/screenshot.h"

namespace kessvane {

using namespace kessvane::platform;
using namespace kessvane::auth;
namespace {

using test::FakePrompts;
using test::PromptCall;
using test::save_screenshot;

const QString WRONG_TITLE = QStringLiteral("エラー");

// Members are built in declaration order, so prompts and store must stay above ctx, which is made
// from them. The window keeps using these same objects: changing store.secret or store.fail after
// the window is built affects its next action.
class LoginWindowTest : public ::testing::Test {
protected:
    void TearDown() override { prompts.expect_drained_and_reset(); }

    QLineEdit* entry(LoginWindow& w) {
        return w.findChild<QLineEdit*>(QStringLiteral("password_entry"));
    }
    QPushButton* login(LoginWindow& w) {
        return w.findChild<QPushButton*>(QStringLiteral("login_button"));
    }
    QPushButton* registration(LoginWindow& w) {
        return w.findChild<QPushButton*>(QStringLiteral("register_button"));
    }
    // Types ASCII key by key; other text (which QTest cannot type) is pasted in.
    void type(LoginWindow& w, const QString& text) {
        // keyClicks adds to what is already there, so the old text has to go first.
        entry(w)->clear();
        // Any character from 0x80 up sends the whole text down the setText path; one Japanese
        // character in an otherwise ASCII password is enough.
        bool ascii =
            std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii)
            QTest::keyClicks(entry(w), text);
        else
            entry(w)->setText(text);
    }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store, nullptr};
};

TEST_F(LoginWindowTest, LayoutIsFixed) {
    LoginWindow w(ctx);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("マスターパスワード認証"));
    EXPECT_EQ(w.size(), QSize(400, 200));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());  // not resizable

    auto* label = w.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("マスターパスワード："));
    EXPECT_EQ(label->pos(), QPoint(20, 50));
    EXPECT_EQ(entry(w)->geometry().topLeft(), QPoint(185, 50));
    EXPECT_EQ(entry(w)->width(), 180);
    EXPECT_EQ(login(w)->text(), QStringLiteral("ログイン"));
    EXPECT_EQ(login(w)->geometry().topLeft(), QPoint(100, 110));
    EXPECT_EQ(login(w)->width(), 100);
    EXPECT_EQ(registration(w)->text(), QStringLiteral("新規登録"));
    EXPECT_EQ(registration(w)->geometry().topLeft(), QPoint(220, 110));
    EXPECT_EQ(registration(w)->width(), 100);
    for (QWidget* widget :
         {static_cast<QWidget*>(label), static_cast<QWidget*>(entry(w)),
          static_cast<QWidget*>(login(w)), static_cast<QWidget*>(registration(w))}) {
        EXPECT_EQ(widget->font().pointSize(), 14) << widget->metaObject()->className();
    }

    // Colours as drawn: a white window and label, a grey entry.
    const QImage window_image = w.grab().toImage();
    // The sample points avoid text: (5, 5) lies clear of the label at (20, 50), and the entry is
    // sampled 10 pixels from its right edge while it is still empty, which is why this comes
    // before any typing.
    EXPECT_EQ(window_image.pixelColor(5, 5), QColor(QStringLiteral("#FFFFFF")));
    const QImage label_image = label->grab().toImage();
    EXPECT_EQ(label_image.pixelColor(1, 1), QColor(QStringLiteral("#FFFFFF")));
    const QImage entry_image = entry(w)->grab().toImage();
    EXPECT_EQ(entry_image.pixelColor(entry(w)->width() - 10, entry(w)->height() / 2),
              QColor(QStringLiteral("#CCCACA")));

    type(w, QStringLiteral("abc"));
    // displayText() is what the user sees, so three typed letters must show as three asterisks;
    // text() would return the real password.
    EXPECT_EQ(entry(w)->displayText(), QStringLiteral("***"));
}

// The store is consulted when a window is built, not after each registration. The first window
// therefore keeps its button enabled after saving "first", a second one finds the entry and starts
// disabled, and a third, built after the deletion, is enabled again.
TEST_F(LoginWindowTest, RegistrationButtonStateIsDecidedOnce) {
    {
        LoginWindow w(ctx);
        EXPECT_TRUE(registration(w)->isEnabled());
        type(w, QStringLiteral("first"));
        // The answer must be set before the click, because the question is asked while the click
        // is still being handled.
        prompts.yes_no(true);
        click(registration(w));
        EXPECT_TRUE(registration(w)->isEnabled());  // a registration leaves it enabled
    }
    prompts.expect_drained_and_reset();
    LoginWindow again(ctx);
    EXPECT_FALSE(registration(again)->isEnabled());
    delete_master_password_entry(store);
    LoginWindow after_delete(ctx);
    EXPECT_TRUE(registration(after_delete)->isEnabled());
}

TEST_F(LoginWindowTest, RegisterThenLogin) {
    LoginWindow w(ctx);
    w.show();
    // On a first start the window says what to do, and a login (button or Return) before a
    // registration says why nothing happens; the window stays open.
    auto* hint = w.findChild<QLabel*>(QStringLiteral("first_start_hint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), first_start_hint());
    EXPECT_TRUE(w.rect().contains(hint->geometry()));
    save_screenshot(w, QStringLiteral("first-start-login"));
    type(w, QStringLiteral("日本語 パスワード "));
    click(login(w));
    QTest::keyClick(entry(w), Qt::Key_Return);
    // One call comes from the button and one from Return, so both routes reach the same login
    // handler.
    ASSERT_EQ(prompts.calls.size(), 2u);
    for (const PromptCall& c : prompts.calls) {
        EXPECT_EQ(c.kind, QStringLiteral("info"));
        EXPECT_EQ(c.title, QStringLiteral("初期設定"));
        EXPECT_EQ(c.text, not_registered_text());
    }
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.result().has_password());
    // Drops the two notices so that the indexes checked at the end count from the registration
    // steps.
    prompts.calls.clear();

    // Empty text, then a "no", change nothing.
    entry(w)->clear();
    click(registration(w));
    entry(w)->setText(QStringLiteral("日本語 パスワード "));
    prompts.yes_no(false);
    click(registration(w));
    EXPECT_FALSE(store.secret.has_value());

    prompts.yes_no(true);
    click(registration(w));
    // The trailing blank must survive: trimming here would store a different password from the one
    // typed.
    EXPECT_EQ(store.secret, QStringLiteral("日本語 パスワード "));  // exactly as typed
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(entry(w)->text(), QStringLiteral("日本語 パスワード "));

    click(login(w));
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.result().has_password());
    EXPECT_EQ(w.result().password, QStringLiteral("日本語 パスワード "));

    // The four calls are the empty-text error, the question answered no, the question answered
    // yes, and the confirmation. The successful login adds none.
    ASSERT_EQ(prompts.calls.size(), 4u);
    EXPECT_EQ(prompts.calls[0].kind, QStringLiteral("error"));
    EXPECT_EQ(prompts.calls[0].title, WRONG_TITLE);
    EXPECT_EQ(prompts.calls[0].text,
              QStringLiteral("新規に登録したいパスワードを入力してください。"));
    EXPECT_EQ(prompts.calls[1].kind, QStringLiteral("ask_yes_no"));
    EXPECT_EQ(prompts.calls[1].title, QStringLiteral("初期設定"));
    EXPECT_EQ(prompts.calls[1].text, QStringLiteral("マスターパスワードを新規設定しますか？"));
    EXPECT_EQ(prompts.calls[3].kind, QStringLiteral("info"));
    EXPECT_EQ(prompts.calls[3].title, QStringLiteral("設定完了"));
    EXPECT_EQ(prompts.calls[3].text, QStringLiteral("マスターパスワードを保存しました。"));
    for (const auto& call : prompts.calls) EXPECT_EQ(call.owner, &w);
}

TEST_F(LoginWindowTest, ThreeWrongPasswordsLockOut) {
    store.secret = QStringLiteral("Secret");
    LoginWindow w(ctx);
    w.show();
    // A password is registered: no first-start line.
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("first_start_hint")), nullptr);
    // The three wrong attempts differ from "Secret" only in case or a trailing blank, so a
    // comparison that folds case or trims would let one of them in.
    type(w, QStringLiteral("secret"));
    click(login(w));
    type(w, QStringLiteral("Secret "));
    click(login(w));
    EXPECT_EQ(entry(w)->text(), QStringLiteral("Secret "));  // the entry keeps its text
    entry(w)->clear();
    click(login(w));  // empty: its own box, not counted
    type(w, QStringLiteral("SECRET"));
    click(login(w));

    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result().outcome, LoginResult::Outcome::Nothing);
    const auto errors = prompts.of_kind(QStringLiteral("error"));
    // Three counted failures and one empty entry give four errors. The empty click neither raises
    // nor resets the count, and the third failure shows the lockout message instead of a numbered
    // one.
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0].text, QStringLiteral("マスターパスワードが間違っています（1回目）"));
    EXPECT_EQ(errors[1].text, QStringLiteral("マスターパスワードが間違っています（2回目）"));
    EXPECT_EQ(errors[2].text, QStringLiteral("パスワードを入力してください。"));
    EXPECT_EQ(errors[2].title, WRONG_TITLE);
    EXPECT_EQ(errors[3].title, QStringLiteral("認証失敗"));
    EXPECT_EQ(errors[3].text, QStringLiteral("3回連続で失敗しました。終了します。"));
}

// Closing after a failed attempt must still be reported as closed, distinct from the Nothing
// outcome that a lockout gives.
TEST_F(LoginWindowTest, ClosingGivesTheClosedMarker) {
    store.secret = QStringLiteral("pw");
    LoginWindow w(ctx);
    w.show();
    type(w, QStringLiteral("wrong"));
    click(login(w));
    w.close();  // what the title bar's close control does
    EXPECT_TRUE(w.result().is_closed());
    EXPECT_EQ(LoginResult::CLOSED_MARKER, -1);
    EXPECT_EQ(prompts.of_kind(QStringLiteral("error")).size(), 1u);
}

TEST_F(LoginWindowTest, StoreFailureInHandlerKeepsWindowAndCount) {
    store.secret = QStringLiteral("pw");
    LoginWindow w(ctx);
    w.show();
    type(w, QStringLiteral("wrong"));
    click(login(w));  // attempt 1

    // The store breaks only after the window exists and one attempt has been counted. The handler
    // has to catch the exception itself, since Qt does not support exceptions passing through its
    // event loop; the failure then shows up on stderr under the handler's name.
    store.fail = true;
    testing::internal::CaptureStderr();
    click(login(w));
    click(registration(w));  // disabled: nothing happens
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("try_login"), std::string::npos) << err;
    EXPECT_NE(err.find("credential store unavailable"), std::string::npos) << err;
    EXPECT_TRUE(w.isVisible());
    // Still only the box from attempt 1: a store failure opens no prompt.
    EXPECT_EQ(prompts.calls.size(), 1u);

    store.fail = false;
    // The entry still holds "wrong". Had the failed store access been counted, this click would be
    // the third attempt and would lock the user out.
    click(login(w));  // still only the second attempt
    EXPECT_EQ(prompts.calls.back().text,
              QStringLiteral("マスターパスワードが間違っています（2回目）"));
}

TEST_F(LoginWindowTest, RegistrationStoreFailureShowsNoConfirmation) {
    LoginWindow w(ctx);
    w.show();
    type(w, QStringLiteral("new"));
    // Set after construction, because building the window already reads the store and would throw.
    store.fail = true;
    prompts.yes_no(true);
    testing::internal::CaptureStderr();
    click(registration(w));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("new_password"), std::string::npos) << err;
    // The confirmation is an info prompt, so none may appear when the write behind it failed.
    EXPECT_TRUE(prompts.of_kind(QStringLiteral("info")).empty());
    EXPECT_TRUE(w.isVisible());
}

// Unlike a failure inside a click handler, one during construction has no window to keep open, so
// it must propagate out of login_gui.
TEST_F(LoginWindowTest, StoreFailureWhileBuildingReachesCaller) {
    store.fail = true;
    EXPECT_THROW(login_gui(ctx), CredentialStoreError);
}

// login_gui runs its own event loop and destroys the window before it returns.
TEST_F(LoginWindowTest, LoginGuiReturnsEachOutcome) {
    store.secret = QStringLiteral("pw");
    // Queues an action for the event loop that login_gui is about to start, so act() must come
    // before the call. The timer holds its own copy of the action because act() has returned by
    // the time it fires.
    auto act = [](std::function<void(LoginWindow*)> action) {
        QTimer::singleShot(0, [action] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* w = qobject_cast<LoginWindow*>(top); w && w->isVisible()) action(w);
            }
        });
    };
    act([this](LoginWindow* w) {
        // Owned by no window, it opens in the middle of the screen, not in its corner.
        const QPoint middle = w->screen()->availableGeometry().center();
        // Allows 4 pixels in total over both axes for rounding: an offset of 2 and 2 passes, 3 and
        // 2 does not.
        EXPECT_LE((w->frameGeometry().center() - middle).manhattanLength(), 4);
        entry(*w)->setText(QStringLiteral("pw"));
        click(login(*w));
    });
    LoginResult ok = login_gui(ctx);
    EXPECT_TRUE(ok.has_password());
    EXPECT_EQ(ok.password, QStringLiteral("pw"));

    act([](LoginWindow* w) { w->close(); });
    EXPECT_TRUE(login_gui(ctx).is_closed());

    act([this](LoginWindow* w) {
        entry(*w)->setText(QStringLiteral("no"));
        // The entry keeps its text after a wrong password, so three clicks without retyping make
        // three attempts and end the loop.
        for (int i = 0; i < 3; ++i) click(login(*w));
    });
    EXPECT_EQ(login_gui(ctx).outcome, LoginResult::Outcome::Nothing);

    for (QWidget* top : QApplication::topLevelWidgets()) {
        EXPECT_EQ(qobject_cast<LoginWindow*>(top), nullptr) << "a login window outlived login_gui";
    }
}

}  // namespace
}  // namespace kessvane
