// The settings window: its layout, the two switches in a real settings.db, removal of the
// master password, and the key-management buttons.
#include "shell/settings_window.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <map>

#include "keys/key_store.h"
#include "platform/app_paths.h"
#include "platform/credential_store.h"
#include "shell/main_window.h"
#include "storage/settings_db.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/test_env.h"

namespace kessvane {

using namespace kessvane::platform;
using namespace kessvane::storage;
using namespace kessvane::keys;
using namespace kessvane::shell;
namespace {

using namespace Qt::Literals::StringLiterals;
using test::FakePrompts;

// button() compares labels whole, so the emoji, the spacing after it and the endings are part of
// what is tested. TRUSTED carries a variation selector (U+FE0F) after its emoji, and it and
// SECURITY_KEYS end in the one-character ellipsis U+2026, not three dots.
const QString REGEN = u"\U0001F511  鍵ペア再作成"_s;
const QString EXPORT = u"\U0001F4E4  公開鍵をエクスポート"_s;
const QString IMPORT = u"\U0001F4E5  公開鍵をインポート"_s;
const QString TRUSTED = u"\U0001F5C2\uFE0F  信頼済み公開鍵\u2026"_s;
const QString SECURITY_KEYS = u"\U0001F511  セキュリティキー\u2026"_s;

// Rows of settings.db, read with SQLite directly rather than through the module under test.
std::map<QString, QString> stored_rows() {
    // The map stays empty when the file is missing, when it cannot be opened and when it has no
    // settings table, so an empty result means that nothing has been stored, whatever the reason.
    std::map<QString, QString> rows;
    const QByteArray path = QFile::encodeName(QDir(app_data_dir()).filePath(u"settings.db"_s));
    sqlite3* db = nullptr;
    // A read-only open fails on a missing file instead of creating it, so looking at the rows
    // leaves the data folder as the window left it.
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT key, value FROM settings", -1, &st, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                rows[QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))] =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            }
        }
        // When the prepare fails, st is still null, which sqlite3_finalize accepts as a no-op.
        sqlite3_finalize(st);
    }
    // The close stands outside the if because SQLite can hand back a handle even when the open
    // fails, and that handle has to be released too.
    sqlite3_close(db);
    return rows;
}

// Runs raw SQL on the same settings.db that the window uses. The open creates a missing file but
// no table, so a caller that refers to the settings table must have had it created first. A failed
// ASSERT here leaves this helper, not the test that called it.
void exec_sql(const char* sql) {
    const QByteArray path = QFile::encodeName(QDir(app_data_dir()).filePath(u"settings.db"_s));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.constData(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << message;
    // The message is still null after success, and sqlite3_free takes null.
    sqlite3_free(message);
    sqlite3_close(db);
}

// Gives each test its own data folder, scripted prompts, in-memory credential store and a plain
// widget that stands in as the main window. The tests drive the real settings window with clicks
// and then look at the recorded prompts, the store and the database rows.
class SettingsWindowTest : public ::testing::Test {
protected:
    // The order matters. Deleting the main window takes the settings windows it owns with it, and
    // the deferred deletions must then be delivered, because a window that is closed but not yet
    // destroyed still counts in topLevelWidgets().
    void TearDown() override {
        prompts.expect_drained_and_reset();
        delete main_window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "a window was left behind";
    }

    // Opens the window with main_window as the owner in the context. The QPointer turns null once
    // the window is destroyed, which is how the tests tell a closed window from an open one.
    QPointer<SettingsWindow> open() {
        Context main_ctx = ctx.with_owner(main_window);
        return open_settings(main_ctx);
    }
    // Returns the first button whose text matches exactly. If there is none, the recorded failure
    // names the missing label before the caller goes on with the null result.
    static QPushButton* button(QWidget* window, const QString& text) {
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    static QCheckBox* check(QWidget* window, const QString& text) {
        for (QCheckBox* c : window->findChildren<QCheckBox*>())
            if (c->text() == text) return c;
        ADD_FAILURE() << "no checkbox " << text.toStdString();
        return nullptr;
    }
    static QCheckBox* login_check(QWidget* w) {
        return check(w, u"起動時にマスターパスワードを要求する"_s);
    }
    static QCheckBox* rsa_check(QWidget* w) { return check(w, u"RSAモードを有効化"_s); }
    // Delivers the pending deleteLater requests. Without this call a closed window would still
    // exist, and a QPointer to it would still be set, when the test looks.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Declared first, so the temporary folder is set up before the other members and outlives
    // them. ctx likewise has to follow prompts and store, from which it is initialised.
    test::TempAppData app_data;
    FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store, nullptr};
    // A QPointer because a test may delete this widget and put another in its place; TearDown then
    // deletes whichever one is current.
    QPointer<QWidget> main_window = new QWidget;
};

TEST_F(SettingsWindowTest, IsANonModalFixedSizeChildWindowWithItsTitleGroupAndSevenButtonsInOrder) {
    QPointer<SettingsWindow> w = open();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), u"設定"_s);
    EXPECT_EQ(w->parentWidget(), main_window.data());
    // Together with the parent check this means a window with a frame of its own that still
    // belongs to the main window and is destroyed with it.
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->windowModality(), Qt::NonModal);
    EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "the window can be resized";

    // findChildren searches the whole tree, so the exact list also proves that the window has no
    // second label anywhere.
    QStringList labels;
    for (QLabel* label : w->findChildren<QLabel*>()) labels << label->text();
    EXPECT_EQ(labels, QStringList{u"アプリ設定"_s});
    ASSERT_EQ(w->findChildren<QGroupBox*>().size(), 1);
    EXPECT_EQ(w->findChildren<QGroupBox*>()[0]->title(), u"鍵管理"_s);

    QStringList texts;
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        texts << b->text();
        EXPECT_TRUE(b->isEnabled());
    }
    // The list follows the object tree, not the screen, so equal texts say nothing about
    // placement. The geometry checks below cover that.
    EXPECT_EQ(texts,
              (QStringList{u"解除"_s, u"OK"_s, REGEN, EXPORT, IMPORT, TRUSTED, SECURITY_KEYS}));
    EXPECT_LT(button(w, u"解除"_s)->geometry().x(), button(w, u"OK"_s)->geometry().x());
    // The key-management buttons are stacked, each as wide as the frame.
    EXPECT_EQ(button(w, REGEN)->width(), button(w, TRUSTED)->width());
    EXPECT_LT(button(w, REGEN)->y(), button(w, EXPORT)->y());
    EXPECT_LT(button(w, IMPORT)->y(), button(w, TRUSTED)->y());
    EXPECT_LT(button(w, TRUSTED)->y(), button(w, SECURITY_KEYS)->y());

    // The last one opens the security-key window over the settings, with nothing enrolled.
    QTest::mouseClick(button(w, SECURITY_KEYS), Qt::LeftButton);
    // The click returns no pointer to the new window, so it is looked up by title among the
    // visible top-level widgets.
    QWidget* keys = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowTitle() == u"セキュリティキー"_s) keys = top;
    }
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->parentWidget(), w.data());
    EXPECT_TRUE(keys->findChild<QPushButton*>(u"enrollKeys"_s)->isEnabled());
    keys->close();

    // The first window is still alive here, so its address cannot have been reused and two
    // different pointers really mean two windows.
    QPointer<SettingsWindow> second = open();
    EXPECT_NE(second.data(), w.data()) << "each press opens one more window";
}

TEST_F(SettingsWindowTest, EachPressOfTheMainWindowsButtonOpensOneMoreWindow) {
    // The plain widget of the fixture gives way to a real MainWindow. Storing the new one in
    // main_window lets TearDown delete it along with both settings windows.
    delete main_window.data();
    auto* main = new MainWindow(ctx);
    main_window = main;
    main->show();
    const QString status = main->status_text();
    auto* open_button = main->findChild<QPushButton*>(u"settingsButton"_s);
    ASSERT_NE(open_button, nullptr);
    QTest::mouseClick(open_button, Qt::LeftButton);
    QTest::mouseClick(open_button, Qt::LeftButton);
    const auto windows = main->findChildren<SettingsWindow*>();
    ASSERT_EQ(windows.size(), 2);
    for (SettingsWindow* w : windows) {
        EXPECT_EQ(w->parentWidget(), main);
        EXPECT_TRUE(w->isVisible());
    }
    EXPECT_TRUE(main->isEnabled());
    // Enter in the settings window is not the main window's Enter: no password warning.
    QTest::keyClick(windows[0], Qt::Key_Return);
    // The first key starts at the window itself, this one at a child. A key that a child does not
    // accept climbs through its parents as far as its window, so both routes are tried.
    QTest::keyClick(windows[0]->findChild<QCheckBox*>(), Qt::Key_Enter);
    EXPECT_EQ(main->status_text(), status);
    EXPECT_TRUE(prompts.calls.empty());
}

TEST_F(SettingsWindowTest, ShowsTheStoredSwitchesAsTheyWereWhenItOpened) {
    // Nothing has been stored yet, so this window shows the defaults: login required, RSA mode
    // off.
    QPointer<SettingsWindow> fresh = open();
    EXPECT_TRUE(login_check(fresh)->isChecked());
    EXPECT_FALSE(rsa_check(fresh)->isChecked());

    // Both switches are turned to the opposite of what the open window shows, so the two windows
    // differ in each checkbox.
    set_rsa_mode_enabled(true);
    save_master_password_setting(false);
    QPointer<SettingsWindow> later = open();
    EXPECT_FALSE(login_check(later)->isChecked());
    EXPECT_TRUE(rsa_check(later)->isChecked());
    EXPECT_TRUE(login_check(fresh)->isChecked()) << "an open window rereads nothing";

    // Saving the first window stores its own view and leaves the other window alone.
    QTest::mouseClick(button(fresh, u"OK"_s), Qt::LeftButton);
    // The last save wins: the values set through the storage functions, login off and RSA on, are
    // overwritten by the older window's login on and RSA off.
    EXPECT_EQ(stored_rows(), (std::map<QString, QString>{{u"require_master_password"_s, u"1"_s},
                                                         {u"rsa_mode_enabled"_s, u"0"_s}}));
    EXPECT_TRUE(rsa_check(later)->isChecked());
}

TEST_F(SettingsWindowTest, OkWritesBothSwitchesEvenWhenUnchangedThenClosesWithABox) {
    QPointer<SettingsWindow> w = open();
    QTest::mouseClick(button(w, u"OK"_s), Qt::LeftButton);
    // The recorded box is checked before settle(), because w turns null there and the owner could
    // no longer be compared with it.
    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].kind, u"info"_s);
    EXPECT_EQ(prompts.calls[0].title, u"設定"_s);
    EXPECT_EQ(prompts.calls[0].text, u"保存しました。"_s);
    EXPECT_EQ(prompts.calls[0].owner, w.data());
    settle();
    EXPECT_FALSE(w);
    // No checkbox was touched and the table started without rows, yet both defaults are now
    // written out.
    EXPECT_EQ(stored_rows(), (std::map<QString, QString>{{u"require_master_password"_s, u"1"_s},
                                                         {u"rsa_mode_enabled"_s, u"0"_s}}));
    prompts.expect_drained_and_reset();

    w = open();
    // Each switch moves away from its default, 1 to 0 and 0 to 1. As the two results differ, a
    // value saved under the other switch's key would show.
    QTest::mouseClick(login_check(w), Qt::LeftButton);
    QTest::mouseClick(rsa_check(w), Qt::LeftButton);
    QTest::mouseClick(button(w, u"OK"_s), Qt::LeftButton);
    EXPECT_EQ(stored_rows(), (std::map<QString, QString>{{u"require_master_password"_s, u"0"_s},
                                                         {u"rsa_mode_enabled"_s, u"1"_s}}));
}

TEST_F(SettingsWindowTest, FailedLoginSwitchWriteKeepsTheWindowOpenAndTheRsaFlagStored) {
    get_rsa_mode_enabled();  // creates settings.db with its table
    // The trigger is kept in the database file, so it also applies to the connection the window
    // opens. It refuses the one key and lets the RSA row through, and the text given to RAISE
    // becomes the SQLite error message that the box must contain.
    exec_sql(
        "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'require_master_password' "
        "BEGIN SELECT RAISE(ABORT, 'login switch refused'); END;");
    QPointer<SettingsWindow> w = open();
    QTest::mouseClick(rsa_check(w), Qt::LeftButton);
    QTest::mouseClick(login_check(w), Qt::LeftButton);
    QTest::mouseClick(button(w, u"OK"_s), Qt::LeftButton);

    ASSERT_EQ(prompts.calls.size(), 1u);
    EXPECT_EQ(prompts.calls[0].kind, u"error"_s);
    EXPECT_EQ(prompts.calls[0].title, u"設定エラー"_s);
    EXPECT_TRUE(prompts.calls[0].text.contains(u"login switch refused"_s))
        << prompts.calls[0].text.toStdString();
    EXPECT_EQ(prompts.calls[0].owner, w.data());
    settle();
    // ASSERT rather than EXPECT, since the checkbox lookups that follow need a live window.
    ASSERT_TRUE(w);
    // The checkboxes keep what the user chose, even the one whose value was not stored.
    EXPECT_TRUE(rsa_check(w)->isChecked());
    EXPECT_FALSE(login_check(w)->isChecked());
    // The login row is absent, not 0, and the RSA row is there: the refused write did not undo the
    // other one.
    EXPECT_EQ(stored_rows(), (std::map<QString, QString>{{u"rsa_mode_enabled"_s, u"1"_s}}));
}

TEST_F(SettingsWindowTest, TitleBarCloseDiscardsTheCheckboxes) {
    QPointer<SettingsWindow> w = open();
    QTest::mouseClick(rsa_check(w), Qt::LeftButton);
    // close() raises the same close event as the title bar button, without passing through OK.
    w->close();
    settle();
    EXPECT_FALSE(w);
    EXPECT_TRUE(stored_rows().empty());
    EXPECT_FALSE(get_rsa_mode_enabled());
}

// The answers are given in the order the questions come. The removed flag says whether the
// password is gone from the store, closes whether the settings window has ended. The two differ
// for Yes then No: the password stays, but the window closes once the first question has been
// answered with Yes.
struct DeleteCase {
    const char* name;
    std::vector<bool> answers;
    bool removed;
    bool closes;
};

TEST_F(SettingsWindowTest, DeleteAsksTwiceWithItsOwnersAndNeverSaves) {
    const DeleteCase cases[] = {
        {"first No", {false}, false, false},
        {"Yes then No", {true, false}, false, true},
        {"Yes then Yes", {true, true}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew in each round so that no case depends on what an earlier one did to the store.
        store.secret = u"master"_s;
        QPointer<SettingsWindow> w = open();
        // Keeps the address for the owner check after settle(), when w may already be null. It is
        // compared but not dereferenced.
        QWidget* const settings = w.data();
        // An unsaved change is left in the window, so that a save by the removal button would
        // leave rows behind.
        QTest::mouseClick(rsa_check(w), Qt::LeftButton);
        for (bool a : c.answers) prompts.yes_no(a);
        QTest::mouseClick(button(w, u"解除"_s), Qt::LeftButton);
        settle();

        const auto& calls = prompts.calls;
        ASSERT_GE(calls.size(), 1u);
        EXPECT_EQ(calls[0].title, u"確認"_s);
        EXPECT_EQ(calls[0].text,
                  u"マスターパスワードを解除しますか？\n（今後は未登録扱いになります）"_s);
        EXPECT_EQ(calls[0].owner, settings);
        EXPECT_EQ(calls[0].default_answer, DefaultAnswer::No);
        if (c.answers.size() > 1) {
            EXPECT_EQ(calls[1].default_answer, DefaultAnswer::No);
            EXPECT_EQ(calls[1].kind, u"ask_yes_no"_s);
            EXPECT_EQ(calls[1].title, u"マスターパスワード初期化"_s);
            EXPECT_EQ(calls[1].text,
                      u"マスターパスワードを初期化すると、これまで暗号化したファイルは復号できなく"
                      u"なります。\n"
                      u"本当に初期化しますか？？"_s);
            // The second question belongs to the main window, unlike the first, which belongs to
            // the settings window.
            EXPECT_EQ(calls[1].owner, main_window.data());
        }
        if (c.removed) {
            // Two questions and the closing notice make three boxes. In the other cases there is
            // one box per answer: one for the first No, two for Yes then No.
            ASSERT_EQ(calls.size(), 3u);
            EXPECT_EQ(calls[2].kind, u"info"_s);
            EXPECT_EQ(calls[2].title, u"マスターパスワード初期化"_s);
            EXPECT_EQ(calls[2].text, u"マスターパスワードを初期化しました"_s);
        } else {
            EXPECT_EQ(calls.size(), c.answers.size());
        }
        EXPECT_EQ(store.secret.has_value(), !c.removed);
        EXPECT_EQ(bool(w), !c.closes);
        EXPECT_TRUE(stored_rows().empty()) << "the checkboxes were saved";
        // After the first No the window is still open and has to go before the next round. In the
        // other cases w is null and the delete does nothing.
        delete w.data();
        prompts.expect_drained_and_reset();
    }
}

TEST_F(SettingsWindowTest, FailingCredentialStoreGoesToStderrAndLeavesTheWindowOpen) {
    store.secret = u"master"_s;
    QPointer<SettingsWindow> w = open();
    // Switched on after the password is stored and the window is open, so the failure falls in the
    // removal itself.
    store.fail = true;
    prompts.yes_no(true).yes_no(true);
    testing::internal::CaptureStderr();
    QTest::mouseClick(button(w, u"解除"_s), Qt::LeftButton);
    const std::string err = testing::internal::GetCapturedStderr();
    settle();
    EXPECT_NE(err.find("on_delete"), std::string::npos) << err;
    // The two boxes are the two questions. With the store failing there is neither a success
    // notice nor an error box, and the window stays open although both answers were Yes.
    EXPECT_EQ(prompts.calls.size(), 2u) << "a box was shown after the store failed";
    EXPECT_TRUE(w);
}

TEST_F(SettingsWindowTest, RegenerationAsksTheMainWindowAndKeepsTheWindowOpen) {
    // Generating the key pair needs a master password, so one is stored first. The boxes that
    // generation shows are then cleared, so the counts below start at zero.
    store.secret = u"master"_s;
    generate_keys(ctx);
    prompts.expect_drained_and_reset();
    const QByteArray old_public = test::read_bytes(public_key_path());
    QPointer<SettingsWindow> w = open();

    prompts.yes_no(false);
    QTest::mouseClick(button(w, REGEN), Qt::LeftButton);
    // The question and the cancellation notice. The unchanged bytes of the public key show that No
    // came before anything was overwritten.
    ASSERT_EQ(prompts.calls.size(), 2u);
    EXPECT_EQ(prompts.calls[0].title, u"RSA鍵の再生成"_s);
    EXPECT_EQ(prompts.calls[0].default_answer, DefaultAnswer::No);
    EXPECT_EQ(
        prompts.calls[0].text,
        u"既存の鍵を上書きすると、これまで暗号化したファイルは復号できなくなります。\n本当に再生成しますか？"_s);
    EXPECT_EQ(prompts.calls[0].owner, main_window.data());
    EXPECT_EQ(prompts.calls[1].kind, u"info"_s);
    EXPECT_EQ(prompts.calls[1].title, u"再生成キャンセル"_s);
    EXPECT_EQ(prompts.calls[1].text, u"再生成がキャンセルされました"_s);
    EXPECT_EQ(test::read_bytes(public_key_path()), old_public);
    prompts.expect_drained_and_reset();

    prompts.yes_no(true);
    QTest::mouseClick(button(w, REGEN), Qt::LeftButton);
    settle();
    EXPECT_NE(test::read_bytes(public_key_path()), old_public);
    // The last box is checked instead of a fixed index, so the test does not depend on how many
    // boxes come before it.
    EXPECT_EQ(prompts.calls.back().title, u"鍵生成"_s);
    EXPECT_TRUE(w);
}

TEST_F(SettingsWindowTest, KeyButtonsReachExportImportAndTheTrustedKeyManager) {
    store.secret = u"master"_s;
    generate_keys(ctx);
    prompts.expect_drained_and_reset();
    QPointer<SettingsWindow> w = open();

    // This path serves twice: first as the answer to the save dialog, then as the file to import.
    const QString exported = app_data.path(u"mine.pem"_s);
    prompts.file(exported);
    QTest::mouseClick(button(w, EXPORT), Qt::LeftButton);
    EXPECT_EQ(test::read_bytes(exported), test::read_bytes(public_key_path()));
    prompts.expect_drained_and_reset();

    // The own public key imported as if it were someone else's: the dialog belongs here.
    prompts.file(exported);
    QTest::mouseClick(button(w, IMPORT), Qt::LeftButton);
    ASSERT_EQ(prompts.calls.size(), 2u);
    EXPECT_EQ(prompts.calls[0].kind, u"open_file"_s);
    EXPECT_EQ(prompts.calls[0].owner, w.data());
    EXPECT_EQ(prompts.calls[1].title, u"完了"_s);
    EXPECT_EQ(prompts.calls[1].owner, w.data());
    // Exactly one file means that the import stored the key once and put nothing else beside it.
    EXPECT_EQ(QDir(app_data.app_dir() + u"/TrustedKeys"_s).entryList(QDir::Files).size(), 1);
    prompts.expect_drained_and_reset();

    const auto before = w->findChildren<QWidget*>().size();
    QTest::mouseClick(button(w, TRUSTED), Qt::LeftButton);
    QWidget* manager = nullptr;
    // The manager is a direct child of the settings window and a window itself, which sets it
    // apart from the checkboxes, buttons and frame that are merely embedded.
    for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isWindow()) manager = child;
    ASSERT_NE(manager, nullptr) << "no manager window over the settings window";
    EXPECT_EQ(manager->windowTitle(), u"信頼済み公開鍵"_s);
    EXPECT_GT(w->findChildren<QWidget*>().size(), before);
    EXPECT_TRUE(prompts.calls.empty());
}

}  // namespace
}  // namespace kessvane
