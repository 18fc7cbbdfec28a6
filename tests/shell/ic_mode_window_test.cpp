#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <mutex>

#include "auth/felica_fake_reader.h"
#include "auth/ic_card_source.h"
#include "platform/credential_store.h"
#include "shell/main_window.h"
#include "shell/password_source_switch.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/test_env.h"
#include "ui/qt_prompts.h"

namespace kessvane {

using namespace kessvane::platform;
using namespace kessvane::ui;
using namespace kessvane::auth;
using namespace kessvane::shell;
namespace {

using namespace Qt::StringLiterals;
using test::FakeCardReader;
using test::FakeCycle;
using test::spin_until;

const QByteArray IDM = QByteArray::fromHex("0123456789ABCDEF");
// printf '%s' '0123456789ABCDEF|1234' | openssl dgst -sha256
const QString PASSWORD_1234 = u"4108d33326bc760237dfc723d252291b1c2d0c8b99d4e6861bb363ec68e7e5c6"_s;
const QString IC_TITLE = u"ICカード認証"_s;

class IcModeWindowTest : public ::testing::Test {
protected:
    IcModeWindowTest() {
        FelicaListenerOptions options;
        options.pause = std::chrono::milliseconds(1);
        options.log = [log = log](const QString& line) { log->add(line); };
        auto source = std::make_unique<IcCardSource>(
            // Called on the thread that waits for the card.
            [this] {
                const std::lock_guard lock(readers_lock);
                readers.push_back(std::make_shared<FakeCardReader>(script, FakeCycle::Blocks));
                return readers.back();
            },
            options);
        ic_source = source.get();
        ic_mode = attach_password_source(*window, ic_card_source_kind(), std::move(source));
        button = window->findChild<QPushButton*>(u"icButton"_s);
    }

    void TearDown() override {
        window.reset();
        prompts.expect_drained_and_reset();
    }

    void click() { QTest::mouseClick(button, Qt::LeftButton); }

    // The reader made last, once one was made; how many were.
    std::shared_ptr<FakeCardReader> last_reader() {
        const std::lock_guard lock(readers_lock);
        return readers.empty() ? nullptr : readers.back();
    }
    std::size_t reader_count() {
        const std::lock_guard lock(readers_lock);
        return readers.size();
    }
    bool a_reader_waits(std::size_t count) {
        const std::shared_ptr<FakeCardReader> last = last_reader();
        return reader_count() == count && last && last->waiting();
    }

    // The boxes shown so far, as "title|text", all owned by the window.
    QStringList boxes() const {
        QStringList out;
        for (const auto& call : prompts.calls) {
            EXPECT_EQ(call.owner, window.get()) << call.kind.toStdString();
            if (call.kind != u"ask_text"_s) out.append(call.title + u'|' + call.text);
        }
        return out;
    }

    test::TempAppData app_data;
    test::FakePrompts prompts;
    MemoryStore store;
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>(Context{prompts, store});
    std::shared_ptr<test::LineLog> log = std::make_shared<test::LineLog>();
    std::deque<FakeCycle> script;  // what each new reader does before it blocks
    std::mutex readers_lock;
    std::vector<std::shared_ptr<FakeCardReader>> readers;
    PasswordSourceSwitch* ic_mode = nullptr;
    IcCardSource* ic_source = nullptr;
    QPushButton* button = nullptr;
};

TEST_F(IcModeWindowTest, ToggleButtonFollowsTheInfoButtonAndStartsOff) {
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u"\U0001F4B3 IC"_s);
    EXPECT_TRUE(button->isCheckable());
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(ic_mode->enabled());
    QHBoxLayout* toolbar = window->toolbar_layout();
    ASSERT_EQ(toolbar->count(), 3);
    EXPECT_EQ(qobject_cast<QPushButton*>(toolbar->itemAt(1)->widget())->text(), u"\u24D8 情報"_s);
    EXPECT_EQ(toolbar->itemAt(2)->widget(), button);
    EXPECT_EQ(reader_count(), 0U);
}

TEST_F(IcModeWindowTest, CardAndPinReplaceTheTypedPassword) {
    script = {{FakeCycle::Card, IDM}};
    QTest::keyClicks(window->findChild<QLineEdit*>(u"passwordEdit"_s), u"typed before"_s);
    prompts.text(u"1234"_s);
    click();
    EXPECT_TRUE(ic_mode->enabled());
    ASSERT_TRUE(spin_until([&] { return window->password() == PASSWORD_1234; }));
    ASSERT_TRUE(spin_until([&] { return prompts.calls.size() == 2; }));
    EXPECT_EQ(boxes(), (QStringList{
                           u"認証完了|ICカード認証に成功しました。\nICカードのパスワードを使います。"_s,
                       }));
    EXPECT_EQ(prompts.calls[0].mask, u'●');
    // The field shows which password is in use, never the derived one.
    auto* field = window->findChild<QLineEdit*>(u"passwordEdit"_s);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->placeholderText().startsWith(IC_TITLE));
}

TEST_F(IcModeWindowTest, WrongPinLeavesThePasswordFieldAlone) {
    script = {{FakeCycle::Card, IDM}};
    window->set_password(u"kept"_s);
    prompts.text(u"12a4"_s);
    click();
    ASSERT_TRUE(spin_until([&] { return !prompts.of_kind(u"warning"_s).empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->password(), u"kept"_s);
}

TEST_F(IcModeWindowTest, SwitchingOffGivesUpTheWaitAndOnAgainWaitsOnANewReader) {
    click();
    ASSERT_TRUE(spin_until([&] { return a_reader_waits(1); }));
    const std::shared_ptr<FakeCardReader> first = last_reader();
    EXPECT_EQ(window->status_text(), u"カードをかざしてPINを入力してください。"_s);

    click();
    EXPECT_FALSE(ic_mode->enabled());
    ASSERT_TRUE(spin_until([&] { return !first->waiting(); }));
    EXPECT_EQ(window->status_text(), u"ICカード監視を停止しました。"_s);

    click();
    EXPECT_TRUE(ic_mode->enabled());
    ASSERT_TRUE(spin_until([&] { return a_reader_waits(2); }));
    // What to do now is said in the status line; no box stands in the way.
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(IcModeWindowTest, ClosingTheWindowWhileTheListenerWaitsDoesNotWaitForIt) {
    click();
    ASSERT_TRUE(spin_until([&] { return a_reader_waits(1); }));
    std::weak_ptr<FakeCardReader> reader = last_reader();
    {
        const std::lock_guard lock(readers_lock);
        readers.clear();
    }
    window.reset();  // returns at once; the thread ends on its own after the cycle
    ASSERT_TRUE(spin_until([&] { return reader.expired(); }));
    prompts.calls.clear();
}

// The real dialog: typed characters show as "●", and OK hands the PIN on as typed.
TEST(PinPromptWindow, RealDialogShowsEveryTypedCharacterAsABlackCircle) {
    QtPrompts prompts;
    MemoryStore store;
    QWidget owner;
    QStringList passwords;
    FelicaListenerOptions options;
    options.log = [](const QString&) {};
    FelicaListener listener(
        Context{prompts, store, &owner}, [&](const QString& pw) { passwords.append(pw); },
        std::make_shared<FakeCardReader>(std::deque<FakeCycle>{}), options);
    QString shown;
    QString title;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        auto* edit = dialog->findChild<QLineEdit*>();
        QTest::keyClicks(edit, u"1234"_s);
        shown = edit->displayText();
        dialog->accept();
    });
    listener.ask_pin(u"0123456789ABCDEF"_s);
    EXPECT_EQ(title, u"PIN入力"_s);
    EXPECT_EQ(shown, u"●●●●"_s);
    ASSERT_TRUE(spin_until([&] { return !passwords.isEmpty(); }));
    EXPECT_EQ(passwords, QStringList{PASSWORD_1234});
}

}  // namespace
}  // namespace kessvane
