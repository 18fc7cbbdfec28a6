// The main window driven as a user would: clicks and keys through QTest under the offscreen
// platform, real containers in a temporary APPDATA, FakePrompts for the dialogs and boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <iostream>
#include <memory>
#include <ostream>

#include "container/container_core.h"
#include "platform/credential_store.h"
#include "platform/errors.h"
#include "platform/work.h"
#include "shell/main_window.h"
#include "storage/settings_db.h"
#include "support/fake_prompts.h"
#include "support/screenshot.h"
#include "support/memory_store.h"
#include "support/test_env.h"
#include "ui/theme.h"

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace kessvane::test {

using namespace kessvane::platform;
using namespace kessvane::storage;
using namespace kessvane::shell;
namespace {

using namespace Qt::Literals::StringLiterals;

const QString ENTER_PASSWORD = u"パスワードを入力してください。"_s;
const QString DONE = u"完了しました。"_s;
const QString FAILED = u"エラーが発生しました。"_s;
// A failure the command told in its own box, and a step back (a dialog closed).
const QString FAILED_IN_BOX = u"失敗しました。"_s;
const QString CANCELLED_STATUS = u"キャンセルしました。"_s;
const QString IDLE = u"待機中"_s;
const QString ENCRYPT_DIALOG = u"暗号化するファイルを選択"_s;
const QString DECRYPT_DIALOG = u"復号化する.vqelファイルを選択"_s;

// How a command is started: a button of the window or a key pressed in one of its entries.
enum class Trigger { EncryptButton, DecryptButton, Enter, CtrlD };

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Encryption leaves the source file in place, so that no disposal question comes up.
        write_bytes(QDir(env.app_dir()).filePath(u"config.ini"_s),
                    "[general]\r\ndelete_mode = none\r\n");
    }

    void TearDown() override {
        window.reset();
        prompts.expect_drained_and_reset();
    }

    MainWindow& open(MainWindowCommands commands = {}) {
        window = std::make_unique<MainWindow>(ctx, std::move(commands));
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }

    template <typename T>
    T* child(const QString& name) const {
        T* widget = window->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QPushButton* button(const QString& name) const { return child<QPushButton>(name); }
    QLineEdit* password_edit() const { return child<QLineEdit>(u"passwordEdit"_s); }
    QLineEdit* memo_edit() const { return child<QLineEdit>(u"memoEdit"_s); }

    void fire(Trigger trigger, QWidget* focus = nullptr) {
        if (!focus) focus = password_edit();
        switch (trigger) {
            case Trigger::EncryptButton:
                QTest::mouseClick(button(u"encryptButton"_s), Qt::LeftButton);
                break;
            case Trigger::DecryptButton:
                QTest::mouseClick(button(u"decryptButton"_s), Qt::LeftButton);
                break;
            case Trigger::Enter:
                QTest::keyClick(focus, Qt::Key_Return);
                break;
            case Trigger::CtrlD:
                QTest::keyClick(focus, Qt::Key_D, Qt::ControlModifier);
                break;
        }
    }

    QString make_file(const QString& name, const QByteArray& data) {
        const QString path = env.path(name);
        write_bytes(path, data);
        return path;
    }

    // The boxes shown so far as "kind|title|text"; each must belong to the main window.
    std::vector<QString> boxes() const {
        std::vector<QString> out;
        for (const PromptCall& c : prompts.calls) {
            EXPECT_EQ(c.owner, window.get()) << c.kind.toStdString();
            if (c.kind == u"open_file") continue;
            out.push_back(c.kind + u'|' + c.title + u'|' + c.text);
        }
        return out;
    }
    QStringList dialog_titles() const {
        QStringList out;
        for (const PromptCall& c : prompts.of_kind(u"open_file"_s)) out << c.title;
        return out;
    }

    TempAppData env;
    FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store};
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, OpensWithTheFixedLayoutAndInitialState) {
    MainWindow& w = open();
    EXPECT_EQ(w.windowTitle(), u"Kessvane \u2014 Kessvane Labs"_s);
    EXPECT_EQ(w.size(), QSize(620, 460));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(w.status_text(), IDLE);
    EXPECT_TRUE(w.password().isEmpty());
    EXPECT_TRUE(w.memo().isEmpty());
    EXPECT_FALSE(w.wav_option());

    const std::vector<std::pair<QString, QString>> buttons{
        {u"settingsButton"_s, u"\u2699 設定"_s},
        {u"aboutButton"_s, u"\u24D8 情報"_s},
        {u"encryptButton"_s, u"\U0001F4E6 暗号化"_s},
        {u"decryptButton"_s, u"\U0001F513 復号化"_s},
        {u"verifyChainButton"_s, u"\U0001F9FE ブロックチェーン整合性確認"_s},
        {u"signButton"_s, u"\u270D 署名する"_s},
        {u"verifySignatureButton"_s, u"\U0001F50D 署名検証"_s},
    };
    for (const auto& [name, text] : buttons) {
        EXPECT_EQ(button(name)->text(), text);
        EXPECT_TRUE(button(name)->isEnabled()) << name.toStdString();
    }
    QStringList labels;
    for (const QLabel* label : w.findChildren<QLabel*>()) labels << label->text();
    for (const QString& text :
         {u"Kessvane"_s, u"Kessvane Labs"_s, u"パスワード"_s, u"メモ（任意）"_s,
          u"\u203B .vqel/.wav 本体への署名を推奨。"_s, IDLE})
        EXPECT_TRUE(labels.contains(text)) << text.toStdString();
    EXPECT_EQ(child<QCheckBox>(u"wavCheck"_s)->text(),
              u"WAV形式で保存（転送専用・再エンコード不可）"_s);

    // Typed and set passwords are both masked with a bullet per character.
    QTest::keyClicks(password_edit(), u"ab"_s);
    EXPECT_EQ(password_edit()->displayText(), u"\u2022\u2022"_s);
    w.set_password(u"xyz"_s);
    EXPECT_EQ(w.password(), u"xyz"_s);
    EXPECT_EQ(password_edit()->displayText(), u"\u2022\u2022\u2022"_s);

    // The toolbar takes further buttons after "ⓘ 情報".
    ASSERT_NE(w.toolbar_layout(), nullptr);
    auto* extra = new QPushButton(u"IC"_s);
    w.toolbar_layout()->addWidget(extra);
    EXPECT_EQ(w.toolbar_layout()->indexOf(extra),
              w.toolbar_layout()->indexOf(button(u"aboutButton"_s)) + 1);
}

TEST_F(MainWindowTest, EmptyPasswordIsRefusedByEveryPasswordCommandWhileRsaModeIsOff) {
    set_rsa_mode_enabled(false);
    open();
    for (Trigger trigger :
         {Trigger::EncryptButton, Trigger::DecryptButton, Trigger::Enter, Trigger::CtrlD}) {
        SCOPED_TRACE(static_cast<int>(trigger));
        fire(trigger);
        EXPECT_EQ(boxes(), std::vector<QString>{u"warning|Kessvane|"_s + ENTER_PASSWORD});
        EXPECT_EQ(window->status_text(), IDLE);
        prompts.expect_drained_and_reset();
    }
    // Commands that need no password never ask for one.
    prompts.file({});
    QTest::mouseClick(button(u"verifyChainButton"_s), Qt::LeftButton);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(window->status_text(), CANCELLED_STATUS);
}

TEST_F(MainWindowTest, SpacesOnlyPasswordEncryptsAndDecryptsThroughTheButtons) {
    const QByteArray secret = "a file worth protecting\n";
    const QString source = make_file(u"report.txt"_s, secret);
    open();
    window->set_password(u"   "_s);
    QTest::keyClicks(memo_edit(), u"quarterly"_s);

    prompts.file(source);
    fire(Trigger::EncryptButton);
    EXPECT_EQ(boxes(), std::vector<QString>{u"info|完了|暗号化完了:\n"_s + shown(source) + u".vqel"_s});
    EXPECT_EQ(window->status_text(), DONE);
    prompts.expect_drained_and_reset();

    QFile::remove(source);
    prompts.file(source + u".vqel"_s);
    fire(Trigger::DecryptButton);
    const QString output = env.path(u"report.txt_decrypted"_s);
    EXPECT_EQ(boxes(), std::vector<QString>{u"info|完了|復号化完了:\n"_s + shown(output)});
    EXPECT_EQ(read_bytes(output), secret);
    EXPECT_EQ(window->status_text(), DONE);
    // Commands leave the fields as they were.
    EXPECT_EQ(window->password(), u"   "_s);
    EXPECT_EQ(window->memo(), u"quarterly"_s);
}

TEST_F(MainWindowTest, WavOptionWritesTheAudioForm) {
    const QString source = make_file(u"song.bin"_s, "payload");
    open();
    window->set_password(u"pw"_s);
    QTest::mouseClick(child<QCheckBox>(u"wavCheck"_s), Qt::LeftButton);
    ASSERT_TRUE(window->wav_option());
    prompts.file(source);
    fire(Trigger::EncryptButton);
    EXPECT_EQ(boxes(), std::vector<QString>{u"info|完了|暗号化完了:\n"_s + shown(source) + u".vqelwav"_s});
    EXPECT_TRUE(QFileInfo::exists(source + u".vqelwav"_s));
    EXPECT_FALSE(QFileInfo::exists(source + u".vqel"_s));
}

// Enter and Ctrl+D are password-mode encryption and decryption from whichever entry has the
// focus, whatever the RSA-mode flag says.
TEST_F(MainWindowTest, EnterAndCtrlDRunPasswordModeFromEitherEntry) {
    set_rsa_mode_enabled(true);
    const QByteArray secret = "keys everywhere";
    const QString source = make_file(u"keys.txt"_s, secret);
    MainWindowCommands rsa_that_must_not_run;
    rsa_that_must_not_run.rsa_encrypt =
        [](Context&, const MainWindowCommands::ChosenFile&) -> std::optional<QString> {
        ADD_FAILURE() << "RSA encryption ran";
        return std::nullopt;
    };
    rsa_that_must_not_run.rsa_decrypt = rsa_that_must_not_run.rsa_encrypt;
    open(std::move(rsa_that_must_not_run));
    window->set_password(u"secret"_s);

    for (QLineEdit* focus : {password_edit(), memo_edit()}) {
        focus->setFocus();
        prompts.file(source);
        fire(Trigger::Enter, focus);
        EXPECT_EQ(dialog_titles(), QStringList{ENCRYPT_DIALOG});
        EXPECT_EQ(boxes(),
                  std::vector<QString>{u"info|完了|暗号化完了:\n"_s + shown(source) + u".vqel"_s});
        prompts.expect_drained_and_reset();

        prompts.file(source + u".vqel"_s);
        fire(Trigger::CtrlD, focus);
        EXPECT_EQ(dialog_titles(), QStringList{DECRYPT_DIALOG});
        EXPECT_EQ(read_bytes(env.path(u"keys.txt_decrypted"_s)), secret);
        EXPECT_EQ(window->status_text(), DONE);
        prompts.expect_drained_and_reset();
    }
}

TEST_F(MainWindowTest, KeysDoNothingWhileAnotherWindowOrDialogIsActive) {
    open();
    // With an empty password any command the keys started would show the password warning.
    QWidget settings_like(window.get(), Qt::Window);
    auto* settings_edit = new QLineEdit(&settings_like);
    QDialog dialog(window.get());
    auto* dialog_edit = new QLineEdit(&dialog);

    for (QWidget* other : {&settings_like, static_cast<QWidget*>(&dialog)}) {
        other->show();
        other->activateWindow();
        // A child window counts as active while its parent is, so wait for the switch itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == other; }));
        QWidget* focus = other == &dialog ? dialog_edit : settings_edit;
        focus->setFocus();
        fire(Trigger::Enter, focus);
        fire(Trigger::CtrlD, focus);
        EXPECT_TRUE(prompts.calls.empty());
        other->hide();
    }
    EXPECT_EQ(window->status_text(), IDLE);
}

TEST_F(MainWindowTest, CancelledDialogsEndQuietly) {
    open();
    window->set_password(u"pw"_s);
    for (Trigger trigger :
         {Trigger::EncryptButton, Trigger::DecryptButton, Trigger::Enter, Trigger::CtrlD}) {
        SCOPED_TRACE(static_cast<int>(trigger));
        prompts.file({});
        fire(trigger);
        EXPECT_TRUE(boxes().empty());
        EXPECT_EQ(window->status_text(), CANCELLED_STATUS);
        prompts.expect_drained_and_reset();
    }
}

// A file that is no xz stream (an RSA-mode container, say) gets the decryption button's own
// box, while Ctrl+D lets the decoding failure reach the busy wrapper.
TEST_F(MainWindowTest, NonXzFileThroughTheButtonAndThroughCtrlD) {
    const QString not_xz = make_file(u"letter.txt.vqel"_s, QByteArray(64, '\x07'));
    open();
    window->set_password(u"pw"_s);

    prompts.file(not_xz);
    fire(Trigger::DecryptButton);
    EXPECT_EQ(
        boxes(),
        std::vector<QString>{
            u"error|エラー|PBKDF2復号に失敗しました。\n RSA暗号化ファイルの可能性があります"_s});
    EXPECT_EQ(window->status_text(), FAILED_IN_BOX);
    prompts.expect_drained_and_reset();

    prompts.file(not_xz);
    fire(Trigger::CtrlD);
    const auto errors = prompts.of_kind(u"error"_s);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, u"Kessvane"_s);
    EXPECT_FALSE(errors[0].text.isEmpty());
    EXPECT_EQ(window->status_text(), FAILED);
    EXPECT_FALSE(QFileInfo::exists(env.path(u"letter.txt_decrypted"_s)));
}

// Other decoding failures (here an empty container, whose stream ends at once) reach the busy
// wrapper from the button too, instead of ending in "完了しました。" with nothing written.
TEST_F(MainWindowTest, EmptyContainerThroughTheDecryptButtonIsReported) {
    const QString empty = make_file(u"empty.txt.vqel"_s, {});
    open();
    window->set_password(u"pw"_s);
    prompts.file(empty);
    ::testing::internal::CaptureStderr();
    fire(Trigger::DecryptButton);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("decrypt_dispatch"), std::string::npos) << err;
    const auto errors = prompts.of_kind(u"error"_s);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, u"Kessvane"_s);
    EXPECT_EQ(window->status_text(), FAILED);
    EXPECT_FALSE(QFileInfo::exists(env.path(u"empty.txt_decrypted"_s)));
}

// A password that cannot be turned into key bytes makes encryption fail: the button answers
// with its own box and completes, Enter lets the failure reach the busy wrapper.
TEST_F(MainWindowTest, EncryptionFailureThroughTheButtonAndThroughEnter) {
    const QString source = make_file(u"plain.txt"_s, "text");
    open();
    window->set_password(u"пароль"_s);

    prompts.file(source);
    fire(Trigger::EncryptButton);
    auto errors = prompts.of_kind(u"error"_s);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, u"暗号化エラー"_s);
    EXPECT_EQ(window->status_text(), FAILED_IN_BOX);
    prompts.expect_drained_and_reset();

    prompts.file(source);
    fire(Trigger::Enter);
    errors = prompts.of_kind(u"error"_s);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, u"Kessvane"_s);
    EXPECT_EQ(window->status_text(), FAILED);
    EXPECT_FALSE(QFileInfo::exists(source + u".vqel"_s));
    EXPECT_EQ(read_bytes(source), "text");
}

TEST_F(MainWindowTest, BusyWrapperShowsProgressAndReportsWhatEscapes) {
    open();
    auto* progress = child<QProgressBar>(u"progressBar"_s);
    EXPECT_NE(progress->maximum(), 0) << "idle bar animates";

    bool ran = false;
    window->safe_call([&] {
        ran = true;
        EXPECT_EQ(window->status_text(), u"処理中\u2026"_s);
        EXPECT_EQ(progress->maximum(), 0) << "indeterminate while running";
        throw Error(u"ディスクがいっぱいです"_s);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(boxes(), std::vector<QString>{u"error|Kessvane|ディスクがいっぱいです"_s});
    EXPECT_EQ(window->status_text(), FAILED);
    EXPECT_NE(progress->maximum(), 0);
    prompts.expect_drained_and_reset();

    // The window stays usable, and the next command starts from "処理中…" again.
    window->safe_call([] {});
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(window->status_text(), DONE);
}

// The status line says how the command ended, and a failure's box never shows beside a bar
// that reads as done.
TEST_F(MainWindowTest, TheStatusSaysHowTheCommandEnded) {
    const QString source = make_file(u"letter.txt"_s, QByteArray(300000, 'x'));
    const QString container =
        container::encrypt_container({source, "right", u""_s}, Work()).path;
    MainWindowCommands commands;
    commands.sign_file = [](Context& c) { c.prompts.info(nullptr, u"署名成功"_s, u"保存"_s); };
    commands.verify_signature = [](Context& c, const MainWindowCommands::ChosenFile&) {
        c.prompts.error(nullptr, u"検証失敗"_s, u"署名の検証に失敗しました。"_s);
    };
    open(std::move(commands));
    auto* bar = child<QProgressBar>(u"progressBar"_s);
    std::vector<int> bar_at_error;
    prompts.on_call = [&](const PromptCall& c) {
        if (c.kind == u"error") bar_at_error.push_back(bar->value());
    };

    window->set_password(u"wrong"_s);
    prompts.file(container);
    fire(Trigger::DecryptButton);
    EXPECT_EQ(window->status_text(), FAILED_IN_BOX) << "a wrong password";
    save_screenshot(*window, u"status-after-wrong-password"_s);
    QTest::mouseClick(button(u"verifySignatureButton"_s), Qt::LeftButton);
    EXPECT_EQ(window->status_text(), FAILED_IN_BOX) << "a failed verification";
    EXPECT_EQ(bar_at_error, (std::vector<int>{0, 0}));
    QTest::mouseClick(button(u"signButton"_s), Qt::LeftButton);
    EXPECT_EQ(window->status_text(), DONE);
    prompts.file({});
    fire(Trigger::DecryptButton);
    EXPECT_EQ(window->status_text(), CANCELLED_STATUS) << "the dialog closed";
    EXPECT_EQ(bar->value(), 0);
}

// Closing while a command runs asks first, with Enter on keeping the work; a close the user
// confirms waits for the command to end.
TEST_F(MainWindowTest, ClosingWhileBusyAsksFirst) {
    open();
    for (bool close_anyway : {false, true}) {
        prompts.yes_no(close_anyway);
        bool went_on = false;
        window->safe_call([&] {
            window->close();
            EXPECT_TRUE(window->isVisible()) << "never while the command runs";
            went_on = true;
        });
        EXPECT_TRUE(went_on);
        EXPECT_EQ(window->isVisible(), !close_anyway);
        const auto asked = prompts.of_kind(u"ask_yes_no"_s);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].default_answer, DefaultAnswer::No);
        prompts.expect_drained_and_reset();
    }
}

// The toolbar's settings and password-source switches change what a running command works
// with: they wait for its end, while the About box stays at hand.
TEST_F(MainWindowTest, SettingsAndSwitchesWaitForTheRunningCommand) {
    MainWindowCommands commands;
    commands.open_settings = [](Context&) {};
    std::vector<bool> live_while_busy;
    commands.sign_file = [&](Context&) {
        for (const QString& name : {u"settingsButton"_s, u"icSwitch"_s, u"aboutButton"_s})
            live_while_busy.push_back(button(name)->isEnabled());
    };
    open(std::move(commands));
    auto* ic = new QPushButton(u"IC"_s);
    ic->setObjectName(u"icSwitch"_s);
    window->toolbar_layout()->addWidget(ic);
    QTest::mouseClick(button(u"signButton"_s), Qt::LeftButton);
    EXPECT_EQ(live_while_busy, (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(button(u"settingsButton"_s)->isEnabled());
    EXPECT_TRUE(ic->isEnabled());
}

// The RSA branch, driven through fakes that also write a line of their own, so that the order
// of the "RSA" line shows.
struct RsaCase {
    const char* name;
    Trigger trigger;
    std::optional<QString> result;  // nothing: cancelled
    bool throws;
    std::string stdout_lines;
    std::vector<QString> boxes;
    QString status;
};

void PrintTo(const RsaCase& c, std::ostream* os) {
    *os << c.name;
}

class MainWindowRsaTest : public MainWindowTest, public ::testing::WithParamInterface<RsaCase> {};

TEST_P(MainWindowRsaTest, RoutesEmptyPasswordToTheRsaCommands) {
    const RsaCase& c = GetParam();
    set_rsa_mode_enabled(true);
    auto fake = [&c](const char* line) {
        return [&c, line](Context& ctx,
                          const MainWindowCommands::ChosenFile& file) -> std::optional<QString> {
            EXPECT_FALSE(file) << "the button asks for its file";
            EXPECT_NE(ctx.owner, nullptr);
            std::cout << line << std::endl;
            if (c.throws) throw Error(u"鍵を読み込めません"_s);
            // As the real commands: nothing comes back when their file dialog was closed.
            if (!c.result) {
                EXPECT_TRUE(ctx.prompts.open_file(ctx.owner, u"選択"_s, {}).isEmpty());
            }
            return c.result;
        };
    };
    MainWindowCommands commands;
    commands.rsa_encrypt = fake("rsa_encrypt");
    commands.rsa_decrypt = fake("rsa_decrypt");
    open(std::move(commands));
    if (!c.result && !c.throws) prompts.file({});

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    fire(c.trigger);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, c.stdout_lines);
    EXPECT_EQ(boxes(), c.boxes);
    EXPECT_EQ(window->status_text(), c.status);
    // A decryption failure is also described on the error stream.
    if (c.throws && c.trigger == Trigger::DecryptButton) {
        EXPECT_NE(err.find("鍵を読み込めません"), std::string::npos) << err;
    }
}

const QString CANCELLED = u"処理はキャンセルされました。"_s;

INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowRsaTest,
    ::testing::Values(
        RsaCase{"EncryptDone",
                Trigger::EncryptButton,
                u"/tmp/a.txt.rqel"_s,
                false,
                "rsa_encrypt\nRSA\n",
                {u"info|暗号化完了|RSA暗号化に成功しました。\n出力: "_s + shown(u"/tmp/a.txt.rqel"_s)},
                DONE},
        RsaCase{"EncryptCancelled",
                Trigger::EncryptButton,
                std::nullopt,
                false,
                "rsa_encrypt\nRSA\n",
                {u"warning|暗号化中止|"_s + CANCELLED},
                CANCELLED_STATUS},
        RsaCase{"EncryptThrows",
                Trigger::EncryptButton,
                std::nullopt,
                true,
                "rsa_encrypt\n",
                {u"error|Kessvane|鍵を読み込めません"_s},
                FAILED},
        RsaCase{"DecryptDone",
                Trigger::DecryptButton,
                u"/tmp/a.txt"_s,
                false,
                "RSA\nrsa_decrypt\n",
                {u"info|復号完了|RSA復号に成功しました。\n出力: "_s + shown(u"/tmp/a.txt"_s)},
                DONE},
        RsaCase{"DecryptCancelled",
                Trigger::DecryptButton,
                std::nullopt,
                false,
                "RSA\nrsa_decrypt\n",
                {u"warning|復号中止|"_s + CANCELLED},
                CANCELLED_STATUS},
        RsaCase{"DecryptThrows",
                Trigger::DecryptButton,
                std::nullopt,
                true,
                "RSA\nrsa_decrypt\n",
                {u"error|Kessvane|鍵を読み込めません"_s},
                FAILED}),
    [](const auto& info) { return std::string(info.param.name); });

// While the RSA commands are not wired the dispatchers stay in password mode, which still
// refuses an empty password, before the command starts like any other missing password.
TEST_F(MainWindowTest, RsaFlagWithoutRsaCommandsStaysInPasswordMode) {
    set_rsa_mode_enabled(true);
    open();
    for (Trigger trigger : {Trigger::EncryptButton, Trigger::DecryptButton}) {
        fire(trigger);
        EXPECT_EQ(boxes(), std::vector<QString>{u"warning|Kessvane|"_s + ENTER_PASSWORD});
        EXPECT_EQ(window->status_text(), IDLE);
        prompts.expect_drained_and_reset();
    }
}

// Enter makes a password-mode container whatever the mode: with RSA mode on it still refuses
// an empty password instead of sealing the file with it.
TEST_F(MainWindowTest, EnterRefusesAnEmptyPasswordWhileRsaModeIsOn) {
    set_rsa_mode_enabled(true);
    int rsa_runs = 0;
    MainWindowCommands commands;
    commands.rsa_encrypt =
        [&rsa_runs](Context&, const MainWindowCommands::ChosenFile&) -> std::optional<QString> {
        ++rsa_runs;
        return std::nullopt;
    };
    open(std::move(commands));
    fire(Trigger::Enter);
    EXPECT_EQ(boxes(), std::vector<QString>{u"warning|Kessvane|"_s + ENTER_PASSWORD});
    EXPECT_EQ(window->status_text(), IDLE);
    EXPECT_EQ(rsa_runs, 0);
}

// The About box names the program with its version, and the mode in words.
TEST_F(MainWindowTest, AboutBoxNamesTheVersionAndTheCurrentMode) {
    open();
    for (bool rsa : {true, false}) {
        set_rsa_mode_enabled(rsa);
        QTest::mouseClick(button(u"aboutButton"_s), Qt::LeftButton);
        ASSERT_EQ(prompts.calls.size(), 1u);
        const QString text = prompts.calls[0].text;
        EXPECT_TRUE(text.startsWith(u"Kessvane  バージョン "_s + ui::app_version() + u'\n'))
            << text.toStdString();
        EXPECT_FALSE(ui::app_version().isEmpty());
        const QString mode =
            rsa ? u"\n\n現在のモード: RSA（公開鍵）\n"_s : u"\n\n現在のモード: パスワード\n"_s;
        EXPECT_TRUE(text.contains(mode)) << text.toStdString();
        prompts.expect_drained_and_reset();
    }
    EXPECT_EQ(window->status_text(), IDLE);
}

TEST_F(MainWindowTest, SignatureAndSettingsButtonsRunTheirCommands) {
    std::vector<std::string> ran;
    MainWindowCommands commands;
    commands.sign_file = [&](Context& c) {
        EXPECT_EQ(c.owner, window.get());
        ran.push_back("sign");
    };
    commands.verify_signature = [&](Context&, const MainWindowCommands::ChosenFile&) {
        ran.push_back("verify");
        throw Error(u"署名ファイルがありません"_s);
    };
    commands.open_settings = [&](Context&) { ran.push_back("settings"); };
    open(std::move(commands));

    QTest::mouseClick(button(u"signButton"_s), Qt::LeftButton);
    EXPECT_EQ(window->status_text(), DONE);
    QTest::mouseClick(button(u"verifySignatureButton"_s), Qt::LeftButton);
    EXPECT_EQ(window->status_text(), FAILED);
    EXPECT_EQ(boxes(), std::vector<QString>{u"error|Kessvane|署名ファイルがありません"_s});
    prompts.expect_drained_and_reset();
    // The settings button skips the busy wrapper: the status keeps its value.
    QTest::mouseClick(button(u"settingsButton"_s), Qt::LeftButton);
    EXPECT_EQ(window->status_text(), FAILED);
    EXPECT_EQ(ran, (std::vector<std::string>{"sign", "verify", "settings"}));
}

TEST_F(MainWindowTest, UnwiredButtonsDoNothing) {
    open();
    for (const QString& name : {u"signButton"_s, u"verifySignatureButton"_s, u"settingsButton"_s})
        QTest::mouseClick(button(name), Qt::LeftButton);
    EXPECT_TRUE(prompts.calls.empty());
    EXPECT_EQ(window->status_text(), IDLE);
}

// The icon is built into the program: it shows whatever folder the program started from.
TEST_F(MainWindowTest, IconShowsWhateverTheWorkingDirectory) {
    const QString old_dir = QDir::currentPath();
    for (const QString& dir : {env.root(), env.app_dir()}) {
        QDir::setCurrent(dir);
        MainWindow w(ctx);
        EXPECT_TRUE(w.testAttribute(Qt::WA_SetWindowIcon)) << dir.toStdString();
        EXPECT_FALSE(w.windowIcon().availableSizes().isEmpty()) << dir.toStdString();
    }
    QDir::setCurrent(old_dir);
}

}  // namespace
}  // namespace kessvane::test
