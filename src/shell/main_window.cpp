#include "shell/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/errors.h"
#include "platform/prompts.h"
#include "platform/work.h"
#include "shell/drop_run.h"
#include "storage/settings_db.h"
#include "ui/handler_guard.h"
#include "ui/theme.h"

namespace kessvane::shell {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int WINDOW_WIDTH = 620;
constexpr int WINDOW_HEIGHT = 460;
constexpr int CARD_PADDING = 16;

QFrame* make_frame(ui::Role role, int inner_padding, QGridLayout*& grid) {
    auto* frame = new QFrame;
    ui::set_role(frame, role);
    grid = new QGridLayout(frame);
    grid->setContentsMargins(inner_padding, inner_padding, inner_padding, inner_padding);
    grid->setSpacing(0);
    return frame;
}

QLabel* make_label(const QString& text, std::optional<ui::Role> role = std::nullopt) {
    auto* label = new QLabel(text);
    if (role) ui::set_role(label, *role);
    return label;
}

QPushButton* make_button(const QString& text, const QString& name) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    return button;
}

void equal_columns(QGridLayout* grid, int count) {
    for (int c = 0; c < count; ++c) grid->setColumnStretch(c, 1);
}

}  // namespace

MainWindow::MainWindow(platform::Context ctx, MainWindowCommands commands, QWidget* parent)
    : QWidget(parent),
      ctx_(ctx.with_owner(this)),
      runner_(new platform::BackgroundRunner(this)),
      dispatch_(std::move(commands), [this] {
          return CommandFields{password(), memo(),
                               wav_option() ? platform::ContainerForm::Wav
                                            : platform::ContainerForm::Xz};
      }) {
    ctx_.runner = runner_;
    ui::apply_theme();
    setWindowTitle(u"%1 \u2014 %2"_s.arg(ui::APP_NAME, ui::COMPANY));
    setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(ui::BRAND_BG.toString()));
    setPalette(background);
    setAutoFillBackground(true);
    ui::set_window_icon(this);
    setAcceptDrops(true);

    // The styles sit on the content, not the window, so the boxes owned by the window
    // keep their plain look.
    auto* content = new QWidget;
    content->setStyleSheet(ui::named_styles());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content);

    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    ui::place(grid, build_header(), 0, 0, 1, 1, ui::Placement::Fill, {16, 12, 16, 6});
    ui::place(grid, build_input_card(), 1, 0, 1, 1, ui::Placement::Fill, {16, 6, 16, 6});
    ui::place(grid, build_action_card(), 2, 0, 1, 1, ui::Placement::Fill, {16, 6, 16, 6});
    ui::place(grid, build_signature_card(), 3, 0, 1, 1, ui::Placement::Fill, {16, 6, 16, 6});
    ui::place(grid, build_status_bar(), 4, 0, 1, 1, ui::Placement::Fill, {16, 6, 16, 8});
    // The rows keep their natural heights at the top; the space left over goes below them.
    grid->setRowStretch(5, 1);

    bind_keys();
    // Typing the password is what every command needs first.
    password_edit_->setFocus();
}

MainWindow::~MainWindow() = default;

QPushButton* MainWindow::command_button(const QString& text, const QString& name,
                                        Command command) {
    QPushButton* button = make_button(text, name);
    if (dispatch_.available(command)) {
        connect(button, &QPushButton::clicked, this, [this, command] { start(command); });
    }
    return button;
}

QWidget* MainWindow::build_header() {
    QGridLayout* grid = nullptr;
    QFrame* header = make_frame(ui::Role::BrandFrame, 0, grid);
    grid->setColumnStretch(0, 1);
    ui::place(grid, make_label(ui::APP_NAME.toString(), ui::Role::BrandTitle), 0, 0, 1, 1,
              ui::Placement::Left);
    ui::place(grid, make_label(ui::COMPANY.toString(), ui::Role::SmallText), 1, 0, 1, 1,
              ui::Placement::Left);

    auto* toolbar = new QFrame;
    ui::set_role(toolbar, ui::Role::BrandFrame);
    toolbar_ = new QHBoxLayout(toolbar);
    // Margins of 4 and a spacing of 8 give every button 4 pixels on either side.
    toolbar_->setContentsMargins(4, 0, 4, 0);
    toolbar_->setSpacing(8);
    QPushButton* settings = make_button(u"\u2699 設定"_s, u"settingsButton"_s);
    QPushButton* about = make_button(u"\u24D8 情報"_s, u"aboutButton"_s);
    toolbar_->addWidget(settings);
    toolbar_->addWidget(about);
    ui::place(grid, toolbar, 0, 1, 2, 1, ui::Placement::Right);

    if (dispatch_.settings()) {
        connect(settings, &QPushButton::clicked, this, [this] {
            // No busy wrapper here: a failure goes to the error stream like in other windows.
            ui::run_handler("open_settings", [this] { dispatch_.settings()(ctx_); });
        });
    }
    connect(about, &QPushButton::clicked, this, &MainWindow::mess);
    return header;
}

QWidget* MainWindow::build_input_card() {
    QGridLayout* grid = nullptr;
    QFrame* card = make_frame(ui::Role::CardFrame, CARD_PADDING, grid);
    equal_columns(grid, 4);
    ui::place(grid, make_label(u"パスワード"_s, ui::Role::SectionHeading), 0, 0, 1, 1,
              ui::Placement::Left);
    ui::place(grid, make_label(u"メモ（任意）"_s, ui::Role::SectionHeading), 0, 2, 1, 1,
              ui::Placement::Left);

    password_edit_ = new QLineEdit;
    password_edit_->setObjectName(u"passwordEdit"_s);
    password_edit_->setEchoMode(QLineEdit::Password);
    memo_edit_ = new QLineEdit;
    memo_edit_->setObjectName(u"memoEdit"_s);
    ui::place(grid, password_edit_, 1, 0, 1, 2, ui::Placement::Fill, ui::pad_y(4, 0));
    ui::place(grid, memo_edit_, 1, 2, 1, 2, ui::Placement::Fill, ui::pad_y(4, 0));

    wav_check_ = new QCheckBox(u"WAV形式で保存（転送専用・再エンコード不可）"_s);
    wav_check_->setObjectName(u"wavCheck"_s);
    ui::place(grid, wav_check_, 2, 0, 1, 4, ui::Placement::Left, ui::pad_y(8, 0));
    return card;
}

QWidget* MainWindow::build_action_card() {
    QGridLayout* grid = nullptr;
    QFrame* card = make_frame(ui::Role::CardFrame, CARD_PADDING, grid);
    equal_columns(grid, 4);
    QPushButton* encrypt_button =
        command_button(u"\U0001F4E6 暗号化"_s, u"encryptButton"_s, Command::Encrypt);
    ui::set_role(encrypt_button, ui::Role::AccentButton);
    QPushButton* decrypt_button =
        command_button(u"\U0001F513 復号化"_s, u"decryptButton"_s, Command::Decrypt);
    QPushButton* chain_button = command_button(u"\U0001F9FE ブロックチェーン整合性確認"_s,
                                               u"verifyChainButton"_s, Command::VerifyChain);
    ui::place(grid, encrypt_button, 0, 0, 1, 1, ui::Placement::Fill, ui::pad_x(6));
    ui::place(grid, decrypt_button, 0, 1, 1, 1, ui::Placement::Fill, ui::pad_x(6));
    ui::place(grid, chain_button, 0, 2, 1, 2, ui::Placement::Fill, ui::pad_x(6));

    progress_ = new WorkProgressPanel(runner_);
    progress_->dock([this](const QString& text) { set_status(text); });
    busy_ = std::make_unique<BusyLifecycle>(*this, *runner_, [this] { progress_->cancel(); });
    ui::place(grid, progress_, 1, 0, 1, 4, ui::Placement::Fill, ui::pad_y(12, 0));
    return card;
}

QWidget* MainWindow::build_signature_card() {
    QGridLayout* grid = nullptr;
    QFrame* card = make_frame(ui::Role::CardFrame, CARD_PADDING, grid);
    equal_columns(grid, 2);
    QPushButton* sign = command_button(u"\u270D 署名する"_s, u"signButton"_s, Command::Sign);
    QPushButton* verify = command_button(u"\U0001F50D 署名検証"_s, u"verifySignatureButton"_s,
                                         Command::VerifySignature);
    ui::place(grid, sign, 0, 0, 1, 1, ui::Placement::Fill, ui::pad_x(6));
    ui::place(grid, verify, 0, 1, 1, 1, ui::Placement::Fill, ui::pad_x(6));
    ui::place(grid, make_label(u"\u203B .vqel/.wav 本体への署名を推奨。"_s), 1, 0, 1, 2,
              ui::Placement::Left, ui::pad_y(8, 0));

    return card;
}

QWidget* MainWindow::build_status_bar() {
    QGridLayout* grid = nullptr;
    QFrame* bar = make_frame(ui::Role::BrandFrame, 0, grid);
    grid->setColumnStretch(0, 1);
    status_label_ = make_label(u"待機中"_s, ui::Role::SmallText);
    status_label_->setObjectName(u"statusLabel"_s);
    ui::place(grid, status_label_, 0, 0, 1, 1, ui::Placement::Left);
    return bar;
}

void MainWindow::bind_keys() {
    // Window shortcuts act whichever control of this window has the focus, and never while
    // another window (settings, a dialog, a box) is the active one.
    auto bind = [this](const QKeySequence& keys, Command command) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, command] { start(command); });
    };
    bind(QKeySequence(Qt::Key_Return), Command::EncryptWithPassword);
    bind(QKeySequence(Qt::Key_Enter), Command::EncryptWithPassword);
    bind(QKeySequence(Qt::CTRL | Qt::Key_D), Command::DecryptWithPassword);
}

QString MainWindow::password() const {
    return password_edit_->text();
}

QString MainWindow::memo() const {
    return memo_edit_->text();
}

bool MainWindow::wav_option() const {
    return wav_check_->isChecked();
}

void MainWindow::set_password(const QString& password) {
    password_edit_->setText(password);
}

QString MainWindow::status_text() const {
    return status_label_->text();
}

QHBoxLayout* MainWindow::toolbar_layout() {
    return toolbar_;
}

void MainWindow::start(Command command) {
    if (busy_->busy()) return;
    if (!dispatch_.password_ready(ctx_, command)) return;
    safe_call([&] { dispatch_.run(ctx_, command); });
}

void MainWindow::safe_call(const std::function<void()>& operation) {
    busy_->run([&] {
        set_status(u"処理中\u2026"_s);
        progress_->set_busy(true);
        // Only what is already pending (the new status text above all); the work itself keeps
        // the event loop turning once it runs.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        try {
            operation();
            set_status(u"完了しました。"_s);
        } catch (const platform::CancelledError&) {
            set_status(platform::cancelled_text());
        } catch (const std::exception& e) {
            set_status(u"エラーが発生しました。"_s);
            ctx_.prompts.error(this, ui::APP_NAME.toString(), platform::error_text(e));
        }
        progress_->set_busy(false);
    });
}

namespace {

// Takes a drag of files as a copy, whatever it proposes: a drop answered with Move tells the
// program the files came from to delete them. A drag that cannot be a copy is refused.
bool accepted_as_copy(QDropEvent* event) {
    if (!event->mimeData()->hasUrls() || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // While a command runs, the drop is refused outright: the cursor says so.
    if (busy_->busy()) {
        event->ignore();
        return;
    }
    accepted_as_copy(event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    // The proposal changes as the user presses Shift or Ctrl on the way: still a copy.
    if (busy_->busy()) {
        event->ignore();
        return;
    }
    accepted_as_copy(event);
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (busy_->busy() || !accepted_as_copy(event)) {
        event->ignore();
        return;
    }
    // The work starts once the drop has returned, so that the program the files came from is
    // not kept waiting for the whole run.
    QTimer::singleShot(0, this, [this, urls = event->mimeData()->urls()] { open_dropped(urls); });
}

void MainWindow::open_dropped(const QList<QUrl>& urls) {
    if (busy_->busy()) return;
    const DropPlan plan = plan_drop(urls);
    if (!dispatch_.password_ready(ctx_, plan)) return;
    if (plan.files.size() == 1 && plan.refused.empty()) {
        safe_call([&] { dispatch_.run_dropped(ctx_, plan.files.front()); });
    } else {
        safe_call([&] {
            run_drop_batch(ctx_, dispatch_, plan, *progress_, [this] { return busy_->closing(); });
        });
    }
}

void MainWindow::mess() {
    const QString mode = storage::get_rsa_mode_enabled()
                             ? u"RSA:有効"_s
                             : u"RSA:無効 \nAESモードで暗号化/復号化されます"_s;
    ctx_.prompts.info(
        this, u"情報"_s,
        u"%1\n%2\n\n・AES-GCM / 署名 / 監査チェーン\n・WAV転送モード（再エンコード不可）\n"
        u" 現在のモード%3"_s.arg(ui::APP_NAME, ui::COMPANY, mode));
}

void MainWindow::set_status(const QString& text) {
    status_label_->setText(text);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Stop the work first; the window closes once it has cleaned up.
    if (busy_->hold_close()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    if (event->isAccepted()) emit closed();
}

}  // namespace kessvane::shell
