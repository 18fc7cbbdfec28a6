/*
 * Asks for the master password in a small fixed window and hands the outcome back as a
 * LoginResult. login_gui builds and shows the window, then blocks in a local event loop while
 * try_login and new_password serve the buttons, both working on the same entry field and
 * credential store. An outcome that try_login settles goes through end_with, which stores it and
 * closes the window; the title bar's close control reaches closeEvent directly. Both ways meet in
 * closeEvent, whose finished() signal ends the loop, and only then is the result read.
 */
#include "auth/login_window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "auth/master_password_manager.h"
#include "platform/errors.h"
#include "platform/prompts.h"
#include "platform/secure_bytes.h"
#include "ui/handler_guard.h"
#include "ui/theme.h"

namespace kessvane::auth {

namespace {

constexpr int WINDOW_WIDTH = 400;
constexpr int WINDOW_HEIGHT = 200;
constexpr int FONT_POINTS = 14;

QFont large_font(const QWidget* widget) {
    QFont font = widget->font();
    font.setPointSize(FONT_POINTS);
    return font;
}

// The font is set before the size hint is asked, because the height follows from it. Each button
// is 100 wide, so the two at x 100 and 220 stand 20 pixels apart.
QPushButton* make_button(QWidget* parent, const QString& text, int x, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(large_font(button));
    button->setGeometry(x, 110, 100, button->sizeHint().height());
    return button;
}

}  // namespace

QString first_start_hint() {
    return QStringLiteral(
        "はじめての起動です。マスターパスワードを入力して「新規登録」を押し、"
        "続けて「ログイン」を押してください。");
}

QString not_registered_text() {
    return QStringLiteral(
        "マスターパスワードはまだ登録されていません。\n"
        "入力したパスワードで「新規登録」を押してから、ログインしてください。");
}

// The kept context names this window as owner. The child widgets get this window as parent, so Qt
// deletes them with it.
LoginWindow::LoginWindow(platform::Context ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), ctx_(ctx.with_owner(this)) {
    setWindowTitle(QStringLiteral("マスターパスワード認証"));
    setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xFF));
    setPalette(background);
    setAutoFillBackground(true);
    ui::set_window_icon(this);

    auto* label = new QLabel(QStringLiteral("マスターパスワード："), this);
    label->setFont(large_font(label));
    label->setStyleSheet(QStringLiteral("background-color: #FFFFFF;"));
    // No layout manages the label, so it must be sized by hand, after its font is set.
    label->adjustSize();
    label->move(20, 50);

    entry_ = new QLineEdit(this);
    entry_->setObjectName(QStringLiteral("password_entry"));
    entry_->setFont(large_font(entry_));
    entry_->setEchoMode(QLineEdit::Password);
    // 42 is "*": every typed character shows as an asterisk whatever the style's default.
    entry_->setStyleSheet(QStringLiteral(
        "QLineEdit { background-color: #CCCACA; lineedit-password-character: 42; }"));
    entry_->setGeometry(185, 50, 180, entry_->sizeHint().height());

    login_button_ = make_button(this, QStringLiteral("ログイン"), 100, "login_button");
    register_button_ = make_button(this, QStringLiteral("新規登録"), 220, "register_button");
    // Decided once: a registration made in this window leaves the button enabled.
    const bool first_start = is_master_password_empty(ctx_.store);
    register_button_->setEnabled(first_start);
    if (first_start) {
        // On a first start nothing here says that a password must be registered first.
        hint_ = new QLabel(first_start_hint(), this);
        hint_->setObjectName(QStringLiteral("first_start_hint"));
        hint_->setWordWrap(true);
        hint_->setStyleSheet(QStringLiteral("background-color: #FFFFFF; color: #374151;"));
        // Spans y 148 to 192, which just fits the window height of 200.
        hint_->setGeometry(20, 148, WINDOW_WIDTH - 40, 44);
    }
    connect(entry_, &QLineEdit::returnPressed, this, [this] { try_login(); });

    connect(login_button_, &QPushButton::clicked, this, [this] { try_login(); });
    connect(register_button_, &QPushButton::clicked, this, [this] { new_password(); });
}

void LoginWindow::try_login() {
    // A failing credential store ends the handler on the error stream; the window stays open.
    ui::run_handler("try_login", [this] {
        const QString text = entry_->text();
        if (text.isEmpty()) {
            ctx_.prompts.error(this, QStringLiteral("エラー"),
                               QStringLiteral("パスワードを入力してください。"));
            return;
        }
        // Must come before the check below: verify_master_password also answers false when nothing
        // is stored, and that would count as a failed attempt.
        if (is_master_password_empty(ctx_.store)) {
            // Nothing to check the text against: say so rather than do nothing.
            ctx_.prompts.info(this, QStringLiteral("初期設定"), not_registered_text());
            return;
        }
        if (verify_master_password(ctx_.store, text)) {
            end_with(LoginResult::confirmed(text));
            return;
        }
        // Only wrong passwords count; an empty field or a missing registration has returned above.
        // The first two failures show their number and leave the window open, the third ends it.
        ++attempts_;
        if (attempts_ >= MAX_ATTEMPTS) {
            ctx_.prompts.error(this, QStringLiteral("認証失敗"),
                               QStringLiteral("3回連続で失敗しました。終了します。"));
            // A default LoginResult is Outcome::Nothing, which the caller can tell from a window
            // the user closed.
            end_with(LoginResult{});
            return;
        }
        ctx_.prompts.error(
            this, QStringLiteral("エラー"),
            QStringLiteral("マスターパスワードが間違っています（%1回目）").arg(attempts_));
    });
}

void LoginWindow::new_password() {
    ui::run_handler("new_password", [this] {
        const QString text = entry_->text();
        if (text.isEmpty()) {
            ctx_.prompts.error(this, QStringLiteral("エラー"),
                               QStringLiteral("新規に登録したいパスワードを入力してください。"));
            return;
        }
        if (!ctx_.prompts.ask_yes_no(this, QStringLiteral("初期設定"),
                                     QStringLiteral("マスターパスワードを新規設定しますか？"),
                                     platform::DefaultAnswer::Yes)) {
            return;
        }
        // The window stays open and the field keeps its text, so the login button can be pressed
        // straight away.
        set_master_password(ctx_.store, text);
        ctx_.prompts.info(this, QStringLiteral("設定完了"),
                          QStringLiteral("マスターパスワードを保存しました。"));
    });
}

void LoginWindow::end_with(LoginResult result) {
    result_ = std::move(result);
    // Set before close(), which runs closeEvent before it returns; otherwise closeEvent would
    // replace the result with the closed marker.
    ending_ = true;
    close();
}

void LoginWindow::closeEvent(QCloseEvent* event) {
    // on_close: the title bar's close control gives the closed marker.
    if (!ending_) result_ = LoginResult::closed();
    ending_ = true;
    event->accept();
    // A confirmed password lives on in result_; the field no longer needs it.
    entry_->clear();
    emit finished();
}

LoginResult login_gui(platform::Context& ctx) {
    LoginWindow window(ctx);
    QEventLoop loop;
    QObject::connect(&window, &LoginWindow::finished, &loop, &QEventLoop::quit);
    // The first window of a start has no owner: it opens in the middle of the screen.
    ui::center_over(window, nullptr);
    window.show();
    loop.exec();
    // result() refers into the window, so the return value is copied out before the window is
    // destroyed.
    return window.result();
}

}  // namespace kessvane::auth
