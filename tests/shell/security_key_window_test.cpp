// The security keys as a person meets them in the window: enrolment in the settings' key
// window (two keys, the recovery code), and the 🔑 キー switch of the main window that fills the
// password field after the PIN and the touch, or says why not.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <array>

#include "auth/recovery_code_window.h"
#include "auth/security_key_source.h"
#include "auth/security_keys_window.h"
#include "container/container_check.h"
#include "container/container_core.h"
#include "keys/trusted_keys_window.h"
#include "platform/work.h"
#include "shell/main_window.h"
#include "shell/password_source_switch.h"
#include "shell/settings_window.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/screenshot.h"
#include "support/soft_authenticator.h"
#include "support/test_env.h"

using namespace kessvane;
using namespace kessvane::auth;
using namespace Qt::StringLiterals;
using kessvane::testing::device_secret;
using kessvane::testing::SoftAuthenticator;

namespace {

const QString PIN = u"4321"_s;

// A box as QtPrompts shows it, for the record of how it looks (only with KV_SCREENSHOT_DIR).
void screenshot_box(QMessageBox::Icon icon, const test::PromptCall& call, const QString& name) {
    if (qEnvironmentVariableIsEmpty("KV_SCREENSHOT_DIR")) return;
    QMessageBox box(icon, call.title, call.text, QMessageBox::Ok);
    box.show();
    QCoreApplication::processEvents();
    test::save_screenshot(box, name);
}

// Answers the recovery-code window once it opens, as a person who copied the code down: reads
// it, types back the group asked for, and confirms. The code shown goes to `shown`.
class CodeWindowAnswer {
public:
    explicit CodeWindowAnswer(QString& shown) : shown_(shown) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start();
    }

private:
    void answer() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = dynamic_cast<RecoveryCodeWindow*>(w);
            if (!window || !window->isVisible()) continue;
            timer_.stop();
            shown_ = window->code_label()->text();
            test::save_screenshot(*window, u"security-key-recovery-code"_s);
            EXPECT_FALSE(window->stored_button()->isEnabled());
            window->check_edit()->setText(shown_.split(u'-')[window->asked_group() - 1].toLower());
            EXPECT_TRUE(window->stored_button()->isEnabled());
            window->stored_button()->click();
            return;
        }
    }
    QString& shown_;
    QTimer timer_;
};

class SecurityKeyWindowTest : public ::testing::Test {
protected:
    SecurityKeyWindowTest() {
        fido_init(0);
        a.set_pin(PIN.toStdString());
    }

    SecurityKeyOptions options() {
        SecurityKeyOptions o;
        o.devices = [this] {
            std::vector<FidoDevice> devices;
            for (SoftAuthenticator* key : plugged)
                devices.emplace_back(kessvane::testing::open_soft_device(*key));
            return devices;
        };
        o.wait_for_key = std::chrono::milliseconds(0);
        return o;
    }

    // Enrols A and B through the key window, as a person clicking 登録… would; the code shown.
    QString enroll_in_window() {
        auto* keys = open_security_keys(window->context(), window.get(), options());
        EXPECT_TRUE(keys->enroll_button()->isEnabled());
        EXPECT_FALSE(keys->add_button()->isEnabled());
        plugged = {&a};
        prompts.text(PIN).yes_no(true).yes_no(true);  // A's PIN, a second key, B without a PIN
        prompts.on_call = [this](const test::PromptCall& call) {
            if (call.text.contains(u"2 本目"_s)) plugged = {&b};
        };
        QString code;
        const CodeWindowAnswer answer(code);
        QTest::mouseClick(keys->enroll_button(), Qt::LeftButton);
        prompts.on_call = nullptr;
        EXPECT_EQ(keys->table()->topLevelItemCount(), 2);
        EXPECT_FALSE(keys->enroll_button()->isEnabled());
        EXPECT_TRUE(keys->add_button()->isEnabled());
        EXPECT_EQ(keys->table()->topLevelItem(0)->text(3), u"PIN＋タッチ"_s);
        EXPECT_EQ(keys->table()->topLevelItem(1)->text(3), u"タッチ"_s);
        EXPECT_EQ(keys->status()->text(), u"登録しました。回復コードは大切に保管してください。"_s);
        test::save_screenshot(*keys, u"security-keys-enrolled"_s);
        // The code is shown in its own window, not in a box that a log could take.
        EXPECT_TRUE(prompts.of_kind(u"info"_s).empty());
        EXPECT_EQ(code.size(), 65);
        keys->close();
        prompts.expect_drained_and_reset();
        return code;
    }

    QPushButton* attach_key_switch() {
        auto source = std::make_unique<SecurityKeySource>(options());
        attach_password_source(*window, security_key_source_kind(), std::move(source));
        return window->findChild<QPushButton*>(u"securityKeyButton"_s);
    }

    QString password_field() const {
        return window->findChild<QLineEdit*>(u"passwordEdit"_s)->text();
    }

    test::TempAppData app_data;
    test::FakePrompts prompts;
    MemoryStore store;
    std::unique_ptr<shell::MainWindow> window =
        std::make_unique<shell::MainWindow>(platform::Context{prompts, store});
    SoftAuthenticator a{device_secret(0x11)};
    SoftAuthenticator b{device_secret(0x22)};
    std::vector<SoftAuthenticator*> plugged;
};

}  // namespace

TEST_F(SecurityKeyWindowTest, TheKeySwitchHoldsThePasswordApartFromTheField) {
    const QString code = enroll_in_window();
    window->show();
    QPushButton* button = attach_key_switch();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u"\U0001F511 キー"_s);
    auto* field = window->findChild<QLineEdit*>(u"passwordEdit"_s);
    auto* show = window->findChild<QToolButton*>(u"showPasswordButton"_s);

    // The first key, its PIN; the status line said to touch it while it waited.
    plugged = {&a};
    prompts.text(PIN);
    QStringList status_lines;
    a.set_touch([&]() -> kessvane::testing::Touch {
        QMetaObject::invokeMethod(window.get(), [&] {
            status_lines << window->status_text();
            test::save_screenshot(*window, u"security-key-touch"_s);
        });
        return kessvane::testing::Touch::Given;
    });
    QTest::keyClicks(field, u"typed before"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->holds_source_password(); }));
    // The password in use is the code, but neither the field nor 表示 ever shows it.
    EXPECT_EQ(window->password(), code);
    EXPECT_TRUE(password_field().isEmpty());
    EXPECT_EQ(field->placeholderText(), u"セキュリティキーを使用中"_s);
    EXPECT_LE(field->fontMetrics().horizontalAdvance(field->placeholderText()), field->width());
    EXPECT_FALSE(show->isEnabled());
    EXPECT_TRUE(status_lines.contains(touch_key_text())) << status_lines.join(u'|').toStdString();
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(
        window->findChild<QLabel*>(u"modeLabel"_s)->text().contains(u"入力元: セキュリティキー"_s));
    const auto asked = prompts.of_kind(u"ask_text"_s);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].mask, QChar(u'●'));
    EXPECT_EQ(asked[0].text, u"セキュリティキー「キー 1」の PIN を入力してください:"_s);
    // No box before: the status line says what to do; one box after.
    const auto infos = prompts.of_kind(u"info"_s);
    ASSERT_EQ(infos.size(), 1U);
    EXPECT_EQ(infos[0].text,
              u"セキュリティキーで解錠しました。\nセキュリティキーのパスワードを使います。"_s);
    for (const auto& call : prompts.calls) EXPECT_FALSE(call.text.contains(code));
    test::save_screenshot(*window, u"security-key-unlocked"_s);
    prompts.expect_drained_and_reset();

    // What wipes it: typing in the field, switching off, closing the window.
    struct Case {
        const char* what;
        std::function<void()> drop;
        QString left;  // the password then in use
    };
    const Case cases[] = {
        {"typed over", [&] { QTest::keyClicks(field, u"x"_s); }, u"x"_s},
        {"switched off", [&] { QTest::mouseClick(button, Qt::LeftButton); }, QString()},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        window->set_password(QString());
        if (!window->holds_source_password()) {
            prompts.text(PIN);
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->holds_source_password(); }));
        }
        t.drop();
        EXPECT_FALSE(window->holds_source_password());
        EXPECT_EQ(window->password(), t.left);
        EXPECT_FALSE(button->isChecked());
        EXPECT_TRUE(show->isEnabled());
        EXPECT_TRUE(field->placeholderText().isEmpty());
        prompts.calls.clear();
    }

    // A wrong PIN: the field keeps what it had, and the box says how many tries are left.
    window->set_password(u"typed before"_s);
    prompts.text(u"0000"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.of_kind(u"error"_s).empty(); }));
    EXPECT_EQ(password_field(), u"typed before"_s);
    const auto errors = prompts.of_kind(u"error"_s);
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0].text, u"PIN が違います（残り 7 回）。"_s);
    EXPECT_EQ(window->status_text(), u"エラーが発生しました。"_s);
    screenshot_box(QMessageBox::Critical, errors[0], u"security-key-wrong-pin"_s);
    // Nothing delivered: the switch is off again and the mode line names no source.
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(window->findChild<QLabel*>(u"modeLabel"_s)->text().contains(u"入力元"_s));
    prompts.expect_drained_and_reset();

    // No enrolled key plugged in: said plainly, nothing asked.
    plugged = {};
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.of_kind(u"error"_s).empty(); }));
    EXPECT_TRUE(prompts.of_kind(u"ask_text"_s).empty());
    EXPECT_TRUE(
        prompts.of_kind(u"error"_s)[0].text.startsWith(u"セキュリティキーが見つかりません。"_s));
    prompts.expect_drained_and_reset();

    // Closing the window wipes what it holds.
    plugged = {&a};
    prompts.text(PIN);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->holds_source_password(); }));
    prompts.calls.clear();
    window->close();
    EXPECT_FALSE(window->holds_source_password());
    EXPECT_TRUE(window->password().isEmpty());
}

TEST_F(SecurityKeyWindowTest, RemovingAKeyAsksFirstSaysWhatItDoesAndOffersResealing) {
    const QString first_code = enroll_in_window();
    // A container made before the removal, sealed through the keys.
    QTemporaryDir files;
    const QString before = files.filePath(u"before.txt"_s);
    {
        QFile f(before);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("made before");
    }
    platform::run_work(nullptr, [&](const platform::Work& work) {
        container::encrypt_container({before, first_code.toLatin1(), QString()}, work);
    });
    QFile::remove(before);
    auto* keys = open_security_keys(window->context(), window.get(), options());
    EXPECT_FALSE(keys->remove_button()->isEnabled());
    EXPECT_FALSE(keys->reseal_button()->isVisibleTo(keys));
    keys->table()->setCurrentItem(keys->table()->topLevelItem(0));
    EXPECT_TRUE(keys->remove_button()->isEnabled());

    prompts.yes_no(false);
    QTest::mouseClick(keys->remove_button(), Qt::LeftButton);
    EXPECT_EQ(keys->table()->topLevelItemCount(), 2);

    // A removed with B, the key that stays: a new code, shown once in its own window.
    plugged = {&b};
    prompts.yes_no(true);
    QString new_code;
    {
        const CodeWindowAnswer answer(new_code);
        QTest::mouseClick(keys->remove_button(), Qt::LeftButton);
    }
    ASSERT_EQ(keys->table()->topLevelItemCount(), 1);
    EXPECT_EQ(keys->table()->topLevelItem(0)->text(0), u"キー 2"_s);
    EXPECT_EQ(new_code.size(), 65);
    EXPECT_NE(new_code, first_code);
    EXPECT_TRUE(keys->status()->text().startsWith(u"「キー 1」の登録を削除し、"_s));
    EXPECT_TRUE(keys->reseal_button()->isVisibleTo(keys));
    test::save_screenshot(*keys, u"security-keys-after-removal"_s);

    keys->table()->setCurrentItem(keys->table()->topLevelItem(0));
    prompts.yes_no(false);
    QTest::mouseClick(keys->remove_button(), Qt::LeftButton);
    const auto questions = prompts.of_kind(u"ask_yes_no"_s);
    ASSERT_EQ(questions.size(), 3U);
    // What removal does and does not do, said before it is done.
    EXPECT_EQ(questions[1].text, remove_key_question(window->context().with_owner(keys), u"キー 1"_s, false));
    for (const char* said : {"これから作るファイルは、削除したキーでは開けません",
                             "登録ファイルの古いコピー", "暗号化し直す"})
        EXPECT_TRUE(questions[1].text.contains(QString::fromUtf8(said))) << said;
    EXPECT_FALSE(questions[1].text.contains(u"このキーではファイルを開けなくなります"_s));
    EXPECT_TRUE(questions[2].text.contains(u"最後のキーです。"_s));
    EXPECT_EQ(questions[2].default_answer, platform::DefaultAnswer::No);
    screenshot_box(QMessageBox::Question, questions[1], u"security-key-remove-question"_s);
    prompts.expect_drained_and_reset();
    keys->close();

    // B, the key that stays, still opens the container made before: its password from before
    // the removal comes with the new one.
    window->show();
    QPushButton* button = attach_key_switch();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->holds_source_password(); }));
    EXPECT_EQ(window->password(), new_code);
    prompts.calls.clear();
    prompts.file(before + u".vqel"_s);
    QTest::mouseClick(window->findChild<QPushButton*>(u"decryptButton"_s), Qt::LeftButton);
    const auto done = prompts.of_kind(u"info"_s);
    ASSERT_EQ(done.size(), 1U) << prompts.of_kind(u"error"_s).size();
    EXPECT_TRUE(done[0].text.startsWith(u"復号化完了"_s)) << done[0].text.toStdString();
    QFile opened(files.filePath(u"before.txt_decrypted"_s));
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), QByteArray("made before"));
    prompts.expect_drained_and_reset();

    // 暗号化し直す…, offered again in a new key window: the container moves to the new secret.
    keys = open_security_keys(window->context(), window.get(), options());
    ASSERT_TRUE(keys->reseal_button()->isVisibleTo(keys));
    prompts.file(files.path());
    QTest::mouseClick(keys->reseal_button(), Qt::LeftButton);
    const auto summary = prompts.of_kind(u"info"_s);
    ASSERT_EQ(summary.size(), 1U) << keys->status()->text().toStdString();
    EXPECT_TRUE(summary[0].text.startsWith(u"暗号化し直したファイル: 1 件"_s))
        << summary[0].text.toStdString();
    bool old_opens = true;
    platform::run_work(nullptr, [&](const platform::Work& work) {
        old_opens = container::check_container_with_password(before + u".vqel"_s,
                                                             first_code.toLatin1(), work)
                        .healthy();
    });
    EXPECT_FALSE(old_opens);
    prompts.expect_drained_and_reset();
    keys->close();
}

// The rows of the window against a slot file that changed after they were filled: the key of
// the row chosen is the one removed, or none at all.
TEST_F(SecurityKeyWindowTest, ARowRemovesItsOwnKeyWhateverTheFileBecameMeanwhile) {
    enroll_in_window();
    const QString path = key_slots_path();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray enrolled = f.readAll();
    f.close();
    const auto rewrite = [&](const std::function<void(QJsonArray&)>& change) {
        QJsonObject root = QJsonDocument::fromJson(enrolled).object();
        QJsonArray entries = root[u"keys"_s].toArray();
        if (change) change(entries);
        root[u"keys"_s] = entries;
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QJsonDocument(root).toJson());
    };
    struct Case {
        const char* what;
        std::function<void(QJsonArray&)> change;
        int row;
        QStringList left;  // the names enrolled afterwards
    };
    const Case cases[] = {
        {"keys swapped, second row", [](QJsonArray& k) { k.append(k.takeAt(0)); }, 1,
         {u"キー 1"_s}},
        {"first key gone, second row", [](QJsonArray& k) { k.removeAt(0); }, 1, {}},
        {"first key gone, first row", [](QJsonArray& k) { k.removeAt(0); }, 0, {u"キー 2"_s}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        rewrite({});  // as enrolled
        auto* keys = open_security_keys(window->context(), window.get(), options());
        ASSERT_EQ(keys->table()->topLevelItemCount(), 2);
        rewrite(t.change);
        keys->table()->setCurrentItem(keys->table()->topLevelItem(t.row));
        plugged = {&a, &b};
        prompts.yes_no(true);
        if (t.left.size() == 1 && t.row == 1) prompts.text(PIN);  // A stays: its PIN
        QString code;
        {
            const CodeWindowAnswer answer(code);
            QTest::mouseClick(keys->remove_button(), Qt::LeftButton);
        }
        QStringList left;
        for (const EnrolledKey& k : SecurityKeys(options()).list()) left << k.name;
        EXPECT_EQ(left, t.left);
        if (t.row == 0) {
            EXPECT_EQ(prompts.of_kind(u"error"_s).back().text,
                      u"そのセキュリティキーは登録されていません。"_s);
        }
        prompts.expect_drained_and_reset();
        keys->close();
    }
}

// A wait for a key that never comes, cut short by closing the key window (its 閉じる, its title
// bar) or the settings window that owns it: the wait stops at once, the windows go once it has
// ended, and nothing was enrolled.
TEST_F(SecurityKeyWindowTest, ClosingWhileItWaitsForAKeyStopsTheWaitAndThenCloses) {
    struct Case {
        const char* what;
        std::function<void(SecurityKeysWindow&, QWidget& settings)> close;
    };
    const Case cases[] = {
        {"閉じる", [](SecurityKeysWindow& keys,
                      QWidget&) { keys.findChild<QPushButton*>(u"closeSecurityKeys"_s)->click(); }},
        {"title bar", [](SecurityKeysWindow& keys, QWidget&) { keys.close(); }},
        {"settings window", [](SecurityKeysWindow&, QWidget& settings) { settings.close(); }},
    };
    constexpr auto LONG_WAIT = std::chrono::seconds(20);
    for (const Case& c : cases) {
        QPointer<QWidget> settings = shell::open_settings(window->context());
        SecurityKeyOptions o = options();
        o.wait_for_key = LONG_WAIT;
        o.poll = std::chrono::milliseconds(10);
        QPointer<SecurityKeysWindow> keys =
            open_security_keys(window->context().with_owner(settings), settings, o);
        bool closed_during_wait = false;
        QTimer::singleShot(100, keys, [&] {
            EXPECT_FALSE(keys->enroll_button()->isEnabled()) << c.what;
            c.close(*keys, *settings);
            closed_during_wait = keys && keys->isVisible();
        });
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(keys->enroll_button(), Qt::LeftButton);
        EXPECT_LT(clock.elapsed(), 5000) << c.what << ": the wait ran on";
        EXPECT_TRUE(closed_during_wait) << c.what << ": deleted while it waited";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(keys) << c.what;
        if (std::string(c.what) == "settings window") {
            EXPECT_FALSE(settings) << c.what;
        }
        delete settings.data();
        EXPECT_TRUE(SecurityKeys(options()).list().empty()) << c.what;
        prompts.expect_drained_and_reset();
    }
}

// What a person meets before any enrolment: headings that show whole, sentences that do not
// break inside a word, the recovery code offered for bringing keys back and typed unseen, and
// the key switch that points to this window rather than to the command line.
TEST_F(SecurityKeyWindowTest, BeforeAnyEnrolmentTheWindowSpeaksToAPersonAtTheWindow) {
    auto* keys = open_security_keys(window->context(), window.get(), options());
    QCoreApplication::processEvents();
    QTreeWidget* table = keys->table();
    for (int c = 0; c < table->columnCount() - 1; ++c) {
        const QString heading = table->headerItem()->text(c);
        EXPECT_GT(table->columnWidth(c), table->header()->fontMetrics().horizontalAdvance(heading))
            << heading.toStdString();
    }
    auto* intro = keys->findChild<QLabel*>(u"securityKeyIntro"_s);
    ASSERT_NE(intro, nullptr);
    EXPECT_FALSE(intro->wordWrap());
    EXPECT_LE(intro->sizeHint().width(), intro->width());

    EXPECT_EQ(keys->recover_button()->text(), u"回復コードで復元…"_s);
    prompts.text(std::nullopt);
    QTest::mouseClick(keys->recover_button(), Qt::LeftButton);
    const auto asked = prompts.of_kind(u"ask_text"_s);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_FALSE(asked[0].mask.isNull()) << "the recovery code shows in clear";
    prompts.expect_drained_and_reset();
    keys->close();

    window->show();
    QPushButton* button = attach_key_switch();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.of_kind(u"error"_s).empty(); }));
    const auto errors = prompts.of_kind(u"error"_s);
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_TRUE(errors[0].text.startsWith(u"セキュリティキーが登録されていません。"_s));
    EXPECT_TRUE(errors[0].text.contains(u"「設定」"_s)) << errors[0].text.toStdString();
    EXPECT_FALSE(errors[0].text.contains(u"kessvane-cli"_s)) << errors[0].text.toStdString();
    prompts.expect_drained_and_reset();
}

// Escape closes every secondary window, as it closes a dialog.
TEST_F(SecurityKeyWindowTest, EscapeClosesEverySecondaryWindow) {
    window->show();
    const std::function<QWidget*()> openers[] = {
        [this] { return shell::open_settings(window->context()); },
        [this] { return open_security_keys(window->context(), window.get(), options()); },
        [this] { return keys::open_trusted_keys_manager(window->context(), window.get()); },
    };
    for (const auto& open : openers) {
        QPointer<QWidget> secondary = open();
        QApplication::setActiveWindow(secondary);
        ASSERT_TRUE(QTest::qWaitForWindowActive(secondary));
        const QString title = secondary->windowTitle();
        QTest::keyClick(secondary, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(secondary) << title.toStdString();
        delete secondary.data();
    }
    prompts.expect_drained_and_reset();
}
