// Command line: argument rules, the command-line window for .vqel, RSA-mode decryption for .rqel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "keys/key_store.h"
#include "keys/rqel_file.h"
#include "keys/rsa_encryptor.h"
#include "platform/credential_store.h"
#include "platform/work.h"
#include "shell/command_line_args.h"
#include "shell/command_line_mode.h"
#include "shell/password_memo_window.h"
#include "shell/work_progress_window.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/test_env.h"

namespace kessvane {

using namespace kessvane::platform;
using namespace kessvane::keys;
using namespace kessvane::shell;
namespace {

using namespace Qt::Literals::StringLiterals;
using test::FakePrompts;

struct ExtensionCase {
    QString arg;
    QString extension;
};

TEST(ArgumentRules, ExtensionComesFromTheLastPathComponentOnly) {
    const ExtensionCase cases[] = {
        {u"report.vqel"_s, u".vqel"_s},
        {u"REPORT.VQEL"_s, u".vqel"_s},
        {u"C:\\Users\\me\\Mixed.RqEl"_s, u".rqel"_s},
        {u"x.vqelwav"_s, u".vqelwav"_s},
        {u"archive.tar.vqel"_s, u".vqel"_s},
        {u"a..vqel"_s, u".vqel"_s},
        {u".vqel"_s, u""_s},   // a leading dot alone does not start an extension
        {u"..vqel"_s, u""_s},  // nor do dots alone
        {u"/home/me/.vqel"_s, u""_s},
        {u"a.b/c"_s, u""_s},  // the dot is in a folder name
        {u"C:\\dir.vqel\\file"_s, u""_s},
        {u"dir.vqel/"_s, u""_s},
        {u"noextension"_s, u""_s},
        {u"--exportpri"_s, u""_s},
        {u""_s, u""_s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(argument_extension(c.arg), c.extension) << c.arg.toStdString();
    }
}

// The match is exact in number, letter case and spaces: a second argument, capitals or one
// trailing blank make it an ordinary argument.
TEST(ArgumentRules, ExportSwitchCountsOnlyAsTheSoleExactArgument) {
    EXPECT_TRUE(is_export_switch({u"--exportpri"_s}));
    EXPECT_FALSE(is_export_switch({u"--exportpri"_s, u"extra"_s}));
    EXPECT_FALSE(is_export_switch({u"x.vqel"_s, u"--exportpri"_s}));
    EXPECT_FALSE(is_export_switch({u"--EXPORTPRI"_s}));
    EXPECT_FALSE(is_export_switch({u"--exportpri "_s}));
    EXPECT_FALSE(is_export_switch({}));
}

class CommandLineMode : public ::testing::Test {
protected:
    void TearDown() override {
        prompts.expect_drained_and_reset();
        // Checked after each test, so a leaked window is blamed on the test that made it and not
        // on a later one.
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "a window was left behind";
    }

    FakePrompts prompts;
    MemoryStore store;
    // Members are built from top to bottom, so prompts and store have to stay above ctx, which is
    // made from them.
    Context ctx{prompts, store, nullptr};
    test::TempAppData app_data;
};

TEST_F(CommandLineMode, OtherArgumentsDoNothingAndEndWithStatusZero) {
    const QString user_file = app_data.path(u"x.vqelwav"_s);
    test::write_bytes(user_file, "not touched");
    // These arguments have either no extension or one other than .vqel and .rqel. The export
    // switch is among them: at this level it is just a name without an extension.
    for (const QString& arg : {user_file, u"--exportpri"_s, u"a.b/c"_s, u"C:\\dir.vqel\\file"_s,
                               u".vqel"_s, u"notes.txt"_s}) {
        EXPECT_EQ(run_command_line_mode(ctx, arg), 0) << arg.toStdString();
    }
    EXPECT_TRUE(prompts.calls.empty());
    EXPECT_EQ(test::read_bytes(user_file), QByteArray("not touched"));
}

TEST_F(CommandLineMode, VqelInAnyCaseOpensTheWindowAndReturnsWhenItIsGone) {
    const QString container = app_data.path(u"Greeting.txt.VqEl"_s);
    test::write_bytes(container, "not read before OK");
    QPointer<PasswordMemoWindow> seen;
    // Runs inside the window's own event loop, once it is up.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* memo = qobject_cast<PasswordMemoWindow*>(w)) seen = memo;
        ASSERT_TRUE(seen);
        EXPECT_TRUE(seen->isVisible());
        // Owned by no window, it opens in the middle of the screen, not in its corner.
        const QPoint middle = seen->screen()->availableGeometry().center();
        // manhattanLength adds the horizontal and vertical distances, so a window that is off by 2
        // pixels both ways still passes.
        EXPECT_LE((seen->frameGeometry().center() - middle).manhattanLength(), 4);
        // Cancelling from here ends the window's event loop; run_command_line_mode below does not
        // return before that.
        QTest::mouseClick(seen->cancel_button(), Qt::LeftButton);
    });
    EXPECT_EQ(run_command_line_mode(ctx, container), 0);
    // A null QPointer means that the window was destroyed before the call returned, not merely
    // hidden.
    EXPECT_FALSE(seen);
    // The file holds no valid container, yet the cancel message is the one box shown: the content
    // played no part before OK.
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].text, u"復号化処理がキャンセルされました"_s);
    EXPECT_EQ(test::read_bytes(container), QByteArray("not read before OK"));
}

// .rqel containers made for the own key; the output name depends on the letter case.
class RsaArgument : public CommandLineMode {
protected:
    void SetUp() override {
        // The master password is in the store before the key pair is made, as it would be after a
        // normal set-up.
        store.secret = u"master"_s;
        generate_keys(ctx);
        // Making the key pair shows boxes of its own. Clearing them here lets the tests count from
        // zero.
        prompts.expect_drained_and_reset();
    }
    // Seals PLAINTEXT with the public key that SetUp has just made, so run_command_line_mode can
    // open the result with the matching private key.
    QString make_container(const QString& name) {
        const QString path = app_data.path(name);
        const PKey own = load_rsa_key(public_key_path());
        const QString source = app_data.path(u"plain.src"_s);
        test::write_bytes(source, PLAINTEXT);
        seal_file_for_key(own.get(), source, path, Work());
        // With the source gone, the folder holds the plaintext again only if the decryption writes
        // it.
        QFile::remove(source);
        return path;
    }
    const QByteArray PLAINTEXT = "rsa plaintext\n";
};

TEST_F(RsaArgument, DecryptsAndShowsTheSuccessBoxOnAHiddenOwner) {
    const struct {
        QString container;
        QString output;
    } cases[] = {
        {u"notes.txt.rqel"_s, u"notes.txt"_s},
        {u"NOTES.TXT.RQEL"_s, u"NOTES.TXT"_s},  // one letter-case rule for suffixes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container.toStdString());
        const QString container = make_container(c.container);
        QPointer<QWidget> owner;
        // The callback runs while the box is up, the moment at which the owner can be looked at:
        // it exists but is hidden. The QPointer is declared outside, so it can tell after the call
        // that the owner is gone.
        prompts.on_call = [&](const test::PromptCall& call) {
            owner = call.owner;
            ASSERT_TRUE(owner);
            EXPECT_FALSE(owner->isVisible());
        };
        EXPECT_EQ(run_command_line_mode(ctx, container), 0);
        ASSERT_EQ(prompts.calls.size(), 1u);
        EXPECT_EQ(prompts.calls[0].kind, u"info"_s);
        EXPECT_EQ(prompts.calls[0].title, u"復号成功"_s);
        EXPECT_EQ(prompts.calls[0].text,
                  u"復号に成功しました\n "_s + test::shown(app_data.path(c.output)));
        EXPECT_FALSE(owner) << "the hidden owner outlived its box";
        EXPECT_EQ(test::read_bytes(app_data.path(c.output)), PLAINTEXT);
        // The callback refers to this round's owner variable, which ends with the loop body, so it
        // must not stay installed.
        prompts.on_call = nullptr;
        prompts.expect_drained_and_reset();
        // Letter case makes no other name where names ignore it (Windows).
        QFile::remove(app_data.path(c.output));
    }
}

TEST_F(RsaArgument, FailureReportedByTheDecryptionGetsNoSuccessBox) {
    const QString junk = app_data.path(u"junk.rqel"_s);
    test::write_bytes(junk, QByteArray(40, 'x'));
    // Forty bytes of x can be read but are no container. The decryption reports that in its own
    // box, which counts as handled and gives status 0, unlike the missing file in the next test,
    // which gives 1.
    EXPECT_EQ(run_command_line_mode(ctx, junk), 0);
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].kind, u"error"_s);
    EXPECT_NE(prompts.calls[0].title, u"復号成功"_s);
}

TEST_F(RsaArgument, UnreadableContainerEndsWithStatusOneAndADescription) {
    // No box appears in this case, so standard error is where the failure is told. The capture has
    // to begin before the call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_command_line_mode(ctx, app_data.path(u"missing.rqel"_s)), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("missing.rqel"), std::string::npos) << err;
    EXPECT_TRUE(prompts.calls.empty());
}

// The command-line window on a copy of an independently written container.
class MemoWindow : public CommandLineMode {
protected:
    void SetUp() override {
        container = app_data.path(u"greeting.txt.vqel"_s);
        ASSERT_TRUE(QFile::copy(test::fixture_path(u"greeting.txt.vqel"_s), container));
        // QFile::copy takes over the permissions of its source, so a read-only fixture would
        // otherwise give a read-only container.
        QFile::setPermissions(container, QFile::ReadOwner | QFile::WriteOwner);
        window = new PasswordMemoWindow(ctx, container);
        window->show();
    }
    void TearDown() override {
        // A window that has already deleted itself leaves the QPointer null, and deleting null
        // does nothing, so this suits tests that close the window and tests that do not.
        delete window.data();
        // Comes after the delete because the base class fails the test for any top-level window
        // that is still there, this fixture's own included.
        CommandLineMode::TearDown();
    }
    // The .vqel suffix is dropped before _decrypted is added: greeting.txt.vqel gives
    // greeting.txt_decrypted.
    QString decrypted_path() const { return app_data.path(u"greeting.txt_decrypted"_s); }

    QString container;
    QPointer<PasswordMemoWindow> window;
};

TEST_F(MemoWindow, IsAPlainResizableWindowWithTheFocusOnAMaskedPassword) {
    EXPECT_EQ(window->windowTitle(), u"復号パスワード入力"_s);
    EXPECT_EQ(window->width(), 420);
    // A window of fixed size has equal minimum and maximum sizes, so a difference shows that it
    // can be resized.
    EXPECT_NE(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->styleSheet().isEmpty());

    QStringList labels;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->isVisibleTo(window)) labels << label->text();  // the idle progress is hidden
    }
    EXPECT_EQ(labels, (QStringList{u"復号パスワード:"_s, u"メモ（任意・空白可）:"_s}));
    EXPECT_EQ(window->ok_button()->text(), u"OK"_s);
    EXPECT_EQ(window->cancel_button()->text(), u"キャンセル"_s);
    EXPECT_TRUE(window->password_entry()->text().isEmpty());
    EXPECT_TRUE(window->memo_entry()->text().isEmpty());

    // Activation is asynchronous, and focusWidget() is tied to the active window, so the test
    // waits before it asks for the focus.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(QApplication::focusWidget(), window->password_entry());
    QTest::keyClicks(window->password_entry(), u"abc"_s);
    // displayText is what the field shows, one mask character for each letter, while text keeps
    // what was typed.
    EXPECT_EQ(window->password_entry()->displayText(), u"***"_s);
    EXPECT_EQ(window->password_entry()->text(), u"abc"_s);
}

// Enter in either field is OK (a wrong password: its box, and the window stays for a retry);
// Escape is キャンセル.
TEST_F(MemoWindow, EnterPressesOkAndEscapeCancels) {
    window->password_entry()->setText(u"wrong"_s);
    QTest::keyClick(window->password_entry(), Qt::Key_Return);
    EXPECT_EQ(prompts.of_kind(u"error"_s).size(), 1u);
    // Qt has separate codes for the main Return key and the keypad's Enter, so one is tried in
    // each field. The count of 2 shows that this press led to a second attempt.
    QTest::keyClick(window->memo_entry(), Qt::Key_Enter);
    EXPECT_EQ(prompts.of_kind(u"error"_s).size(), 2u);
    ASSERT_TRUE(window);
    prompts.expect_drained_and_reset();

    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->password_entry(), Qt::Key_Escape);
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].text, u"復号化処理がキャンセルされました"_s);
    // Closing only posts the deletion of the window. No event loop is running here to deliver it,
    // so it is sent by hand; without this line the QPointer would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
}

// The place of the progress panel is kept from the start: the window does not grow when the
// work starts.
TEST_F(MemoWindow, KeepsItsSizeWhenTheWorkStarts) {
    // Lets pending show and layout events finish, so that the size taken next is the settled one.
    QCoreApplication::processEvents();
    const QSize before = window->size();
    auto* panel = window->findChild<WorkProgressPanel*>();
    ASSERT_NE(panel, nullptr);
    // Showing the panel directly gives the layout of a running job without starting a decryption.
    panel->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), before);
    // An unchanged size would also fit a window that squeezes its content, so the height is
    // compared with the minimum hint while the panel is visible.
    EXPECT_GE(window->height(), window->minimumSizeHint().height());
}

TEST_F(MemoWindow, WrongOrEmptyPasswordKeepsTheWindowOpenAndACorrectedOneDecrypts) {
    const QByteArray before = test::read_bytes(container);
    // The first password is one letter short of the right one and the second is empty. After both,
    // the window has to be there with its two fields as they were, ready for a correction.
    for (const QString& wrong : {u"correct hors"_s, u""_s}) {
        window->password_entry()->setText(wrong);
        window->memo_entry()->setText(u"memo"_s);
        QTest::mouseClick(window->ok_button(), Qt::LeftButton);
        ASSERT_TRUE(window) << "closed after a retry status";
        ASSERT_EQ(prompts.of_kind(u"error"_s).size(), 1u);
        EXPECT_EQ(prompts.of_kind(u"error"_s)[0].owner, window.data());
        EXPECT_EQ(window->password_entry()->text(), wrong);
        EXPECT_EQ(window->memo_entry()->text(), u"memo"_s);
        // Clears the recorded box, so the expected count of 1 holds for the second password too.
        prompts.expect_drained_and_reset();
    }
    // Neither failed attempt may change the container or leave an output behind. This is checked
    // before the right password is tried, since that one does create the output.
    EXPECT_EQ(test::read_bytes(container), before);
    EXPECT_FALSE(QFile::exists(decrypted_path()));

    window->password_entry()->setText(u"correct horse"_s);
    QTest::mouseClick(window->ok_button(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "the window stays open after a successful decryption";
    EXPECT_EQ(test::read_bytes(decrypted_path()).size(), 900);
    EXPECT_TRUE(prompts.of_kind(u"error"_s).empty());
}

// Upper case leaves no ".vqel" to turn into "_decrypted": the container must survive.
// An upper-case suffix is the lower-case one: the plaintext takes the name "_decrypted" gives.
TEST_F(MemoWindow, UpperCaseContainerIsServedLikeALowerCaseOne) {
    // SetUp's window was made for the old path, so it goes before the rename. Its successor takes
    // the same QPointer and is cleaned up by TearDown.
    delete window.data();
    const QString upper = app_data.path(u"REPORT.VQEL"_s);
    ASSERT_TRUE(QFile::rename(container, upper));
    window = new PasswordMemoWindow(ctx, upper);
    window->show();
    window->password_entry()->setText(u"correct horse"_s);
    QTest::mouseClick(window->ok_button(), Qt::LeftButton);
    // The suffix is matched in either letter case and the rest of the name is kept: REPORT.VQEL
    // gives REPORT_decrypted.
    const QString output = app_data.path(u"REPORT_decrypted"_s);
    EXPECT_TRUE(QFileInfo(output).isFile());
    // An ASSERT, because back() on an empty list is undefined.
    ASSERT_FALSE(prompts.calls.empty());
    EXPECT_EQ(prompts.calls.back().kind, u"info"_s);
    EXPECT_EQ(prompts.calls.back().text, u"復号化完了:\n"_s + QDir::toNativeSeparators(output));
}

TEST_F(MemoWindow, MissingContainerWritesTheFailureToStderrAndStaysOpen) {
    // The file goes away after the window has opened, so the failure arises when OK is pressed and
    // not during construction.
    ASSERT_TRUE(QFile::remove(container));
    window->password_entry()->setText(u"correct horse"_s);
    testing::internal::CaptureStderr();
    QTest::mouseClick(window->ok_button(), Qt::LeftButton);
    const std::string err = testing::internal::GetCapturedStderr();
    // The text has to name both the step that failed and the file concerned, as nothing else tells
    // the user.
    EXPECT_NE(err.find("on_ok"), std::string::npos) << err;
    EXPECT_NE(err.find("greeting.txt.vqel"), std::string::npos) << err;
    EXPECT_TRUE(prompts.calls.empty());
    EXPECT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MemoWindow, CancelSaysSoAndCloses) {
    QPointer<QWidget> owner_seen;
    // Keeps the owner in a QPointer and not a bare pointer, so the check after the click can tell
    // whether the window is still alive.
    prompts.on_call = [&](const test::PromptCall& call) { owner_seen = call.owner; };
    QTest::mouseClick(window->cancel_button(), Qt::LeftButton);
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].kind, u"info"_s);
    EXPECT_EQ(prompts.calls[0].title, u"情報"_s);
    EXPECT_EQ(prompts.calls[0].text, u"復号化処理がキャンセルされました"_s);
    EXPECT_TRUE(owner_seen);  // the box is shown while the window still exists
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
}

TEST_F(MemoWindow, TitleBarCloseShowsNoBox) {
    // close() stands for the title bar button and does not go through the cancel button, which is
    // why the cancel message is absent. The window is deleted all the same once the posted
    // deletion is delivered.
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    EXPECT_TRUE(prompts.calls.empty());
}

}  // namespace
}  // namespace kessvane
