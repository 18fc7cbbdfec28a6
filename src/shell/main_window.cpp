#include "shell/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "container/container.h"
#include "container/verify_blockchain.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/held_prompts.h"
#include "platform/prompts.h"
#include "platform/work.h"
#include "shell/drop_summary.h"
#include "storage/settings_db.h"
#include "ui/handler_guard.h"
#include "ui/theme.h"

namespace kessvane::shell {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int WINDOW_WIDTH = 620;
constexpr int WINDOW_HEIGHT = 460;
constexpr int CARD_PADDING = 16;
constexpr int PROGRESS_REFRESH_MS = 100;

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
      commands_(std::move(commands)),
      runner_(new platform::BackgroundRunner(this)) {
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

    if (commands_.open_settings) {
        connect(settings, &QPushButton::clicked, this, [this] {
            // No busy wrapper here: a failure goes to the error stream like in other windows.
            ui::run_handler("open_settings", [this] { commands_.open_settings(ctx_); });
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
    QPushButton* encrypt_button = make_button(u"\U0001F4E6 暗号化"_s, u"encryptButton"_s);
    ui::set_role(encrypt_button, ui::Role::AccentButton);
    QPushButton* decrypt_button = make_button(u"\U0001F513 復号化"_s, u"decryptButton"_s);
    QPushButton* chain_button =
        make_button(u"\U0001F9FE ブロックチェーン整合性確認"_s, u"verifyChainButton"_s);
    ui::place(grid, encrypt_button, 0, 0, 1, 1, ui::Placement::Fill, ui::pad_x(6));
    ui::place(grid, decrypt_button, 0, 1, 1, 1, ui::Placement::Fill, ui::pad_x(6));
    ui::place(grid, chain_button, 0, 2, 1, 2, ui::Placement::Fill, ui::pad_x(6));

    progress_ = new QProgressBar;
    progress_->setObjectName(u"progressBar"_s);
    progress_->setTextVisible(false);
    cancel_button_ = make_button(u"キャンセル"_s, u"cancelButton"_s);
    cancel_button_->hide();
    auto* progress_row = new QHBoxLayout;
    progress_row->setContentsMargins(0, 0, 0, 0);
    progress_row->addWidget(progress_, 1);
    progress_row->addWidget(cancel_button_);
    auto* progress_box = new QWidget;
    progress_box->setLayout(progress_row);
    stop_progress();
    ui::place(grid, progress_box, 1, 0, 1, 4, ui::Placement::Fill, ui::pad_y(12, 0));

    progress_timer_ = new QTimer(this);
    progress_timer_->setInterval(PROGRESS_REFRESH_MS);
    connect(progress_timer_, &QTimer::timeout, this, &MainWindow::show_work_progress);
    connect(cancel_button_, &QPushButton::clicked, this, &MainWindow::cancel_work);
    connect(runner_, &platform::BackgroundRunner::started, this, [this] {
        progress_->setRange(0, 100);
        progress_->setValue(0);
        cancel_button_->setEnabled(true);
        cancel_button_->show();
        progress_timer_->start();
    });
    connect(runner_, &platform::BackgroundRunner::finished, this, [this] {
        progress_timer_->stop();
        cancel_button_->hide();
        start_progress();
        // The figures of finished work would go stale under a question or a box that follows.
        set_status(batch_count_ == 0
                       ? u"処理中\u2026"_s
                       : u"処理中\u2026 %1/%2"_s.arg(batch_done_ + 1).arg(batch_count_));
    });

    connect(encrypt_button, &QPushButton::clicked, this,
            [this] { start_command(true, [this] { encrypt_dispatch(); }); });
    connect(decrypt_button, &QPushButton::clicked, this,
            [this] { start_command(true, [this] { decrypt_dispatch(); }); });
    connect(chain_button, &QPushButton::clicked, this,
            [this] { start_command(false, [this] { container::verify_blockchain(ctx_); }); });
    return card;
}

QWidget* MainWindow::build_signature_card() {
    QGridLayout* grid = nullptr;
    QFrame* card = make_frame(ui::Role::CardFrame, CARD_PADDING, grid);
    equal_columns(grid, 2);
    QPushButton* sign = make_button(u"\u270D 署名する"_s, u"signButton"_s);
    QPushButton* verify = make_button(u"\U0001F50D 署名検証"_s, u"verifySignatureButton"_s);
    ui::place(grid, sign, 0, 0, 1, 1, ui::Placement::Fill, ui::pad_x(6));
    ui::place(grid, verify, 0, 1, 1, 1, ui::Placement::Fill, ui::pad_x(6));
    ui::place(grid, make_label(u"\u203B .vqel/.wav 本体への署名を推奨。"_s), 1, 0, 1, 2,
              ui::Placement::Left, ui::pad_y(8, 0));

    if (commands_.sign_file) {
        connect(sign, &QPushButton::clicked, this,
                [this] { start_command(false, [this] { commands_.sign_file(ctx_); }); });
    }
    if (commands_.verify_signature) {
        connect(verify, &QPushButton::clicked, this,
                [this] { start_command(false, [this] { commands_.verify_signature(ctx_, {}); }); });
    }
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
    auto bind = [this](const QKeySequence& keys, void (MainWindow::*command)()) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, command);
    };
    bind(QKeySequence(Qt::Key_Return), &MainWindow::encrypt_in_password_mode);
    bind(QKeySequence(Qt::Key_Enter), &MainWindow::encrypt_in_password_mode);
    bind(QKeySequence(Qt::CTRL | Qt::Key_D), &MainWindow::decrypt_in_password_mode);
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

platform::ContainerForm MainWindow::container_form() const {
    return wav_option() ? platform::ContainerForm::Wav : platform::ContainerForm::Xz;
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

void MainWindow::warn_password_missing() {
    ctx_.prompts.warning(this, ui::APP_NAME.toString(), u"パスワードを入力してください。"_s);
}

bool MainWindow::need_password() {
    if (password().isEmpty() && !storage::get_rsa_mode_enabled()) {
        warn_password_missing();
        return false;
    }
    return true;
}

void MainWindow::start_command(bool needs_password, const std::function<void()>& operation) {
    if (busy_) return;
    if (needs_password && !need_password()) return;
    safe_call(operation);
}

void MainWindow::safe_call(const std::function<void()>& operation) {
    if (busy_) return;
    busy_ = true;
    set_status(u"処理中\u2026"_s);
    start_progress();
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
    stop_progress();
    busy_ = false;
    if (close_when_idle_) close();
}

void MainWindow::cancel_work() {
    runner_->cancel();
    cancel_button_->setEnabled(false);
}

void MainWindow::show_work_progress() {
    const qint64 total = runner_->total();
    const qint64 done = runner_->done();
    const QString file_progress = platform::progress_text(done, total, runner_->elapsed());
    if (batch_count_ == 0) {
        if (total > 0) progress_->setValue(static_cast<int>(100 * done / total));
        set_status(u"処理中\u2026 "_s + file_progress);
        return;
    }
    // Over several files the bar shows the whole run: the files finished and part of this one.
    const double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
    progress_->setValue(static_cast<int>(100.0 * (batch_done_ + part) / batch_count_));
    set_status(u"処理中\u2026 %1/%2 "_s.arg(batch_done_ + 1).arg(batch_count_) + file_progress);
}

bool MainWindow::rsa_encrypts() const {
    return storage::get_rsa_mode_enabled() && commands_.rsa_encrypt;
}

bool MainWindow::rsa_decrypts() const {
    return storage::get_rsa_mode_enabled() && commands_.rsa_decrypt;
}

void MainWindow::encrypt_dispatch() {
    if (rsa_encrypts()) {
        encrypt_with_rsa(ctx_, std::nullopt);
    } else {
        encrypt_with_password(ctx_, std::nullopt);
    }
}

void MainWindow::encrypt_with_password(platform::Context& ctx, const std::optional<QString>& file) {
    const QString pw = password();
    if (pw.isEmpty()) {
        warn_password_missing();
        return;
    }
    try {
        container::encrypt(ctx, pw, memo(), container_form(), file);
    } catch (const std::exception& e) {
        ctx.prompts.error(this, u"暗号化エラー"_s, platform::error_text(e));
    }
}

void MainWindow::encrypt_with_rsa(platform::Context& ctx, const std::optional<QString>& file) {
    // A failure here leaves the dispatcher for the busy wrapper, before the "RSA" line.
    const std::optional<QString> out_path = commands_.rsa_encrypt(ctx, file);
    // The bare "RSA" line tells a caller watching standard output which mode ran.
    platform::plain_line(u"RSA"_s);
    if (out_path) {
        ctx.prompts.info(
            this, u"暗号化完了"_s,
            u"RSA暗号化に成功しました。\n出力: "_s + QDir::toNativeSeparators(*out_path));
    } else {
        ctx.prompts.warning(this, u"暗号化中止"_s, u"処理はキャンセルされました。"_s);
    }
}

void MainWindow::decrypt_dispatch() {
    const QString pw = password();
    run_decryption([&] {
        if (rsa_decrypts()) {
            decrypt_with_rsa(ctx_, std::nullopt);
        } else {
            decrypt_with_password(ctx_, pw, std::nullopt);
        }
    });
}

void MainWindow::run_decryption(const std::function<void()>& step) {
    // The xz failure gets a box of its own in the password step. Any other failure is
    // described on the error stream and then handed on, so that the busy wrapper shows it: a
    // decryption that wrote nothing must not end with "完了しました。" and no word to the user.
    try {
        step();
    } catch (const std::exception& e) {
        ui::report_handler_failure("decrypt_dispatch", e);
        throw;
    }
}

void MainWindow::decrypt_with_rsa(platform::Context& ctx, const std::optional<QString>& file) {
    // The bare "RSA" line tells a caller watching standard output which mode ran.
    platform::plain_line(u"RSA"_s);
    const std::optional<QString> plaintext_path = commands_.rsa_decrypt(ctx, file);
    if (plaintext_path) {
        ctx.prompts.info(
            this, u"復号完了"_s,
            u"RSA復号に成功しました。\n出力: "_s + QDir::toNativeSeparators(*plaintext_path));
    } else {
        ctx.prompts.warning(this, u"復号中止"_s, u"処理はキャンセルされました。"_s);
    }
}

void MainWindow::decrypt_with_password(platform::Context& ctx, const QString& password,
                                       const std::optional<QString>& file) {
    if (password.isEmpty()) {
        warn_password_missing();
        return;
    }
    try {
        container::decrypt(ctx, file, password, memo());
    } catch (const platform::XzFormatError&) {
        ctx.prompts.error(this, u"エラー"_s,
                          u"PBKDF2復号に失敗しました。\n RSA暗号化ファイルの可能性があります"_s);
    }
}

void MainWindow::encrypt_in_password_mode() {
    // Enter makes a password-mode container whatever the mode: it needs a password even
    // where the button (RSA mode) would not.
    if (busy_) return;
    if (password().isEmpty()) {
        warn_password_missing();
        return;
    }
    safe_call([this] { container::encrypt(ctx_, password(), memo(), container_form()); });
}

void MainWindow::decrypt_in_password_mode() {
    start_command(true, [this] { container::decrypt(ctx_, std::nullopt, password(), memo()); });
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // While a command runs, the drop is refused outright: the cursor says so.
    if (!busy_ && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (busy_ || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The work starts once the drop has returned, so that the program the files came from is
    // not kept waiting for the whole run.
    QTimer::singleShot(0, this, [this, urls = event->mimeData()->urls()] { open_dropped(urls); });
}

void MainWindow::open_dropped(const QList<QUrl>& urls) {
    if (busy_) return;
    const DropPlan plan = plan_drop(urls);
    // The same check as the buttons': a password-mode container needs the typed password.
    const bool needs_password = std::any_of(plan.files.begin(), plan.files.end(), [&](auto& f) {
        return f.action == DropAction::Decrypt ||
               (f.action == DropAction::Encrypt && !rsa_encrypts());
    });
    if (needs_password && password().isEmpty()) {
        warn_password_missing();
        return;
    }
    if (plan.files.size() == 1 && plan.refused.empty()) {
        safe_call([&] { run_dropped(ctx_, plan.files.front()); });
    } else {
        safe_call([&] { run_drop_batch(plan); });
    }
}

void MainWindow::run_dropped(platform::Context& ctx, const DroppedFile& file) {
    // A folder's files are worked on one after the other: each must still be what the drop found.
    if (const std::optional<QString> why = platform::changed_since_walk(file.found)) {
        throw platform::Error(*why);
    }
    switch (file.action) {
        case DropAction::Encrypt:
            if (rsa_encrypts()) {
                encrypt_with_rsa(ctx, file.path);
            } else {
                encrypt_with_password(ctx, file.path);
            }
            return;
        case DropAction::Decrypt:
            run_decryption([&] { decrypt_with_password(ctx, password(), file.path); });
            return;
        case DropAction::RsaDecrypt:
            if (!commands_.rsa_decrypt) break;
            run_decryption([&] { decrypt_with_rsa(ctx, file.path); });
            return;
        case DropAction::VerifySignature:
            if (!commands_.verify_signature) break;
            commands_.verify_signature(ctx, file.path);
            return;
    }
    throw platform::Error(u"この種類のファイルを処理するコマンドがありません。"_s);
}

void MainWindow::run_drop_batch(const DropPlan& plan) {
    platform::HeldPrompts held(ctx_.prompts);
    platform::Context ctx{held, ctx_.store, this, runner_};
    DropSummary summary;
    for (const platform::WalkNote& note : plan.refused) summary.refused(note);
    batch_count_ = static_cast<int>(plan.files.size());
    // The summary is shown however the run ends, so that no file's outcome goes unsaid.
    auto finish = [&] {
        batch_count_ = 0;
        batch_done_ = 0;
        if (summary.all_succeeded()) {
            ctx_.prompts.info(this, u"完了"_s, summary.text());
        } else {
            ctx_.prompts.warning(this, u"処理結果"_s, summary.text());
        }
    };
    for (const DroppedFile& file : plan.files) {
        try {
            // Closing the window between two files stops the run as the cancel button does.
            if (close_when_idle_) throw platform::CancelledError();
            run_dropped(ctx, file);
            summary.add(file.path, held.take());
        } catch (const platform::CancelledError&) {
            held.take();
            QStringList rest;
            for (std::size_t i = static_cast<std::size_t>(batch_done_); i < plan.files.size();
                 ++i) {
                rest << plan.files[i].path;
            }
            summary.not_reached(rest);
            finish();
            throw;
        } catch (const std::exception& e) {
            std::vector<platform::HeldBox> boxes = held.take();
            boxes.push_back(
                {platform::HeldBox::Kind::Error, ui::APP_NAME.toString(), platform::error_text(e)});
            summary.add(file.path, boxes);
        }
        ++batch_done_;
    }
    finish();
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

void MainWindow::start_progress() {
    progress_->setRange(0, 0);
}

// A determinate, empty bar is the stopped look of the busy indicator.
void MainWindow::stop_progress() {
    progress_->setRange(0, 100);
    progress_->setValue(0);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (busy_) {
        // Stop the work first; the window closes once it has cleaned up.
        close_when_idle_ = true;
        if (runner_->running()) cancel_work();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    if (event->isAccepted()) emit closed();
}

}  // namespace kessvane::shell
