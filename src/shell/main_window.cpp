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
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "keys/chain_keys.h"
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
// Half the space between the password and memo fields.
constexpr int FIELD_GAP = 6;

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
      outcome_(std::make_unique<CommandOutcome>(ctx.prompts)),
      ctx_(platform::Context{*outcome_, ctx.store, this, ctx.runner}),
      runner_(new platform::BackgroundRunner(this)),
      commands_(std::move(commands)),
      keyring_(std::make_unique<keys::ChainKeyring>()),
      dispatch_(commands_, [this] { return fields(); }, *keyring_) {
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

MainWindow::~MainWindow() {
    if (source_password_) source_password_->wipe();
}

QPushButton* MainWindow::command_button(const QString& text, const QString& name, Command command) {
    QPushButton* button = make_button(text, name);
    command_buttons_.push_back(button);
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
              ui::Placement::Left, {FIELD_GAP, 0, 0, 0});

    password_edit_ = new QLineEdit;
    password_edit_->setObjectName(u"passwordEdit"_s);
    password_edit_->setEchoMode(QLineEdit::Password);
    // Shows what was typed, for checking it; it hides again with the next command.
    show_password_ = new QToolButton;
    show_password_->setObjectName(u"showPasswordButton"_s);
    show_password_->setText(u"表示"_s);
    show_password_->setToolTip(u"入力したパスワードを表示します"_s);
    show_password_->setCheckable(true);
    show_password_->setFocusPolicy(Qt::NoFocus);
    // Typing replaces a source's password: it is wiped at once, and the switch goes off.
    connect(password_edit_, &QLineEdit::textEdited, this, [this] {
        if (!source_password_) return;
        forget_source_password();
        emit source_password_dropped();
    });
    connect(show_password_, &QToolButton::toggled, this, [this](bool shown) {
        password_edit_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    auto* password_row = new QWidget;
    auto* password_layout = new QHBoxLayout(password_row);
    password_layout->setContentsMargins(0, 0, 0, 0);
    password_layout->setSpacing(4);
    password_layout->addWidget(password_edit_, 1);
    password_layout->addWidget(show_password_);
    memo_edit_ = new QLineEdit;
    memo_edit_->setObjectName(u"memoEdit"_s);
    ui::place(grid, password_row, 1, 0, 1, 2, ui::Placement::Fill, {0, 4, FIELD_GAP, 0});
    ui::place(grid, memo_edit_, 1, 2, 1, 2, ui::Placement::Fill, {FIELD_GAP, 4, 0, 0});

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
    busy_ = std::make_unique<ui::BusyLifecycle>(*this, *runner_, [this] {
        // An overwrite stopped halfway would leave the original partly destroyed under its own
        // name, where a person takes it for intact: a close lets it end (its container is
        // already verified) and says so; any other work stops.
        if (runner_->phase() == platform::Phase::Overwriting) {
            progress_->set_note(u"元のファイルの上書き削除を終えてから閉じます。"_s);
            return;
        }
        progress_->cancel();
    });
    // An error box never shows beside a bar that reads as done.
    outcome_->on_failure = [this] { progress_->set_failed(); };
    ui::place(grid, progress_, 1, 0, 1, 4, ui::Placement::Fill, ui::pad_y(6, 0));
    QLabel* hint =
        make_label(u"ファイルやフォルダをこのウィンドウにドロップしても暗号化・復号化できます。"_s);
    hint->setObjectName(u"dropHint"_s);
    hint->setStyleSheet(u"color: #6B7280; font-size: 9pt;"_s);
    ui::place(grid, hint, 2, 0, 1, 4, ui::Placement::Left, ui::pad_y(6, 0));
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
    mode_label_ = make_label(QString(), ui::Role::SmallText);
    mode_label_->setObjectName(u"modeLabel"_s);
    ui::place(grid, mode_label_, 0, 1, 1, 1, ui::Placement::Right);
    refresh_mode();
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
    // Escape does what the cancel button does, while there is work to stop.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (busy_->busy() && runner_->running()) progress_->cancel();
    });
}

QString MainWindow::password() const {
    return source_password_ ? source_password_->current : password_edit_->text();
}

QString MainWindow::memo() const {
    return memo_edit_->text();
}

bool MainWindow::wav_option() const {
    return wav_check_->isChecked();
}

CommandFields MainWindow::fields() const {
    return CommandFields{password(), memo(),
                         wav_option() ? platform::ContainerForm::Wav : platform::ContainerForm::Xz,
                         source_password_ ? source_password_->earlier : std::vector<QString>{}};
}

void MainWindow::set_password(const QString& password) {
    if (source_password_) {
        forget_source_password();
        emit source_password_dropped();
    }
    password_edit_->setText(password);
}

void MainWindow::use_source_password(const QString& source, auth::SourcePassword password) {
    forget_source_password();
    source_password_ = std::move(password);
    show_password_->setChecked(false);
    show_password_->setEnabled(false);
    password_edit_->clear();
    // Short enough for the field; the tooltip says the rest.
    password_edit_->setPlaceholderText(u"%1を使用中"_s.arg(source));
    password_edit_->setToolTip(
        u"%1のパスワードを使います（内容は表示しません）。入力すると、入力したパスワードに"
        u"切り替わります。"_s.arg(source));
}

void MainWindow::forget_source_password() {
    if (!source_password_) return;
    source_password_->wipe();
    source_password_.reset();
    password_edit_->setPlaceholderText(QString());
    password_edit_->setToolTip(QString());
    show_password_->setEnabled(true);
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

void MainWindow::set_commands_enabled(bool enabled) {
    for (QPushButton* button : command_buttons_) button->setEnabled(enabled);
    // The settings and the password sources' switches change what the running command works
    // with (the mode, the password field) or open their own boxes over it: they wait for its
    // end. The About box leaves the work alone.
    for (int i = 0; i < toolbar_->count(); ++i) {
        QWidget* widget = toolbar_->itemAt(i)->widget();
        if (widget && widget->objectName() != u"aboutButton") widget->setEnabled(enabled);
    }
}

void MainWindow::refresh_mode() {
    QString text =
        storage::get_rsa_mode_enabled() ? u"モード: RSA（公開鍵）"_s : u"モード: パスワード"_s;
    if (!password_source_.isEmpty()) text += u"  \u30FB入力元: "_s + password_source_;
    mode_label_->setText(text);
}

void MainWindow::set_password_source(const QString& name) {
    password_source_ = name;
    refresh_mode();
}

void MainWindow::changeEvent(QEvent* event) {
    // The mode is set in the settings window: coming back to this one shows it as it is now.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) refresh_mode();
    QWidget::changeEvent(event);
}

void MainWindow::safe_call(const std::function<void()>& operation) {
    busy_->run([&] {
        set_status(u"処理中\u2026"_s);
        // The commands that would be refused look it; what was typed hides again.
        set_commands_enabled(false);
        show_password_->setChecked(false);
        progress_->set_busy(true);
        // Only what is already pending (the new status text above all); the work itself keeps
        // the event loop turning once it runs.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        outcome_->begin();
        try {
            operation();
            set_status(outcome_->status_text());
        } catch (const platform::CancelledError& stop) {
            set_status(cancelled_status_text());
            // A stop that left something on disk says what and where, in full: a line under
            // the mode would cut the path off.
            if (stop.message() != cancelled_status_text()) {
                progress_->set_failed();
                ctx_.prompts.warning(this, u"キャンセル"_s, stop.message());
            }
        } catch (const std::exception& e) {
            set_status(u"エラーが発生しました。"_s);
            ctx_.prompts.error(this, ui::APP_NAME.toString(), platform::error_text(e));
        }
        progress_->set_busy(false);
        set_commands_enabled(true);
        refresh_mode();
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
    // The fields and the settings as they are now: what the whole drop works with.
    DropRun drop(commands_, fields(), *keyring_);
    if (!drop.password_ready(ctx_, plan)) return;
    // Several files, or a folder whose contents the user may not have in mind: say what will
    // be done before anything is.
    if ((urls.size() > 1 || plan.folders > 0) && !plan.files.empty()) {
        const DropRun::Question q = drop.question(plan);
        if (!ctx_.prompts.ask_yes_no(this, q.box.title, q.box.text, q.default_answer)) return;
    }
    if (plan.files.size() == 1 && plan.refused.empty()) {
        safe_call([&] { dispatch_.run_dropped(ctx_, plan.files.front()); });
    } else {
        safe_call([&] { drop.run(ctx_, plan, *progress_, [this] { return busy_->closing(); }); });
    }
}

void MainWindow::mess() {
    const QString mode =
        storage::get_rsa_mode_enabled()
            ? u"RSA（公開鍵）\n相手の公開鍵で暗号化し、自分の秘密鍵で復号します。"_s
            : u"パスワード\nパスワードから作った鍵で暗号化/復号します。"_s;
    const QString text =
        u"%1  バージョン %2\n%3\n\n"
        u"・パスワードまたは RSA 鍵による暗号化（AES-256-GCM）\n"
        u"・署名と監査チェーン（履歴）\n"
        u"・WAV転送モード（再エンコード不可）\n\n"
        u"現在のモード: %4"_s.arg(ui::APP_NAME, ui::app_version(), ui::COMPANY, mode);
    if (!busy_->busy()) {
        ctx_.prompts.info(this, u"情報"_s, text);
        return;
    }
    // While a command runs, a box that waits for its OK would hold the command's next step
    // back: this one leaves the work alone.
    auto* box = new QMessageBox(QMessageBox::Information, u"情報"_s, text, QMessageBox::Ok, this);
    box->setObjectName(u"aboutBox"_s);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void MainWindow::show_status(const QString& text) {
    set_status(text);
    if (busy_->busy()) progress_->set_waiting_line(text);
}

void MainWindow::set_status(const QString& text) {
    status_label_->setText(text);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing stops the work: the user says so first, and a reflexive Enter keeps it going.
    // The command may end while the question is open; the close then simply goes on.
    if (busy_->busy() && !busy_->closing() &&
        !ctx_.prompts.ask_yes_no(this, u"処理中"_s,
                                 u"処理を実行中です。中止してウィンドウを閉じますか？\n\n"
                                 u"元のファイルを上書き削除している途中なら、そのファイルの上書きを"
                                 u"最後まで終えてから閉じます。"_s,
                                 platform::DefaultAnswer::No)) {
        event->ignore();
        return;
    }
    // Stop the work first, and any wait of a window it opened; the window closes once they
    // have cleaned up.
    if (busy_->hold_close() || ui::hold_close_for_owned_windows(*this)) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        forget_source_password();
        emit closed();
    }
}

}  // namespace kessvane::shell
