#include "shell/password_memo_window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "container/container.h"
#include "keys/chain_keys.h"
#include "platform/prompts.h"
#include "platform/work.h"
#include "shell/work_progress_window.h"
#include "ui/handler_guard.h"
#include "ui/theme.h"

namespace kessvane::shell {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int WIDTH = 420;

// Buttons are ten characters wide, like the other plain dialogs of the program.
QPushButton* make_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setMinimumWidth(button->fontMetrics().averageCharWidth() * 10 + 16);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* make_password_entry(QWidget* parent) {
    auto* entry = new QLineEdit(parent);
    entry->setEchoMode(QLineEdit::Password);
    // The mask is "*" whatever the platform's own password character is.
    entry->setStyleSheet(u"QLineEdit { lineedit-password-character: 42; }"_s);
    return entry;
}

}  // namespace

PasswordMemoWindow::PasswordMemoWindow(const platform::Context& ctx, const QString& path)
    : runner_(new platform::BackgroundRunner(this)),
      ctx_(ctx.with_owner(this).with_runner(runner_)),
      busy_(*this, *runner_, [this] { runner_->cancel(); }),
      path_(path),
      password_(make_password_entry(this)),
      memo_(new QLineEdit(this)),
      ok_(make_button(u"OK"_s, this)),
      cancel_(make_button(u"キャンセル"_s, this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"復号パスワード入力"_s);
    ui::set_window_icon(this);

    // Gaps are the sums of the neighbours' outer paddings (15/5 labels, 5/5 entries).
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(0);
    layout->addSpacing(15);
    layout->addWidget(new QLabel(u"復号パスワード:"_s, this), 0, Qt::AlignLeft);
    layout->addSpacing(10);
    layout->addWidget(password_);
    layout->addSpacing(20);
    layout->addWidget(new QLabel(u"メモ（任意・空白可）:"_s, this), 0, Qt::AlignLeft);
    layout->addSpacing(10);
    layout->addWidget(memo_);
    layout->addSpacing(20);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    layout->setAlignment(buttons, Qt::AlignHCenter);
    layout->addSpacing(15);
    // The panel's place is kept while it is hidden, so the window does not grow when the work
    // starts and shrink when it ends.
    auto* progress = new WorkProgressPanel(runner_, this);
    QSizePolicy keep = progress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progress->setSizePolicy(keep);
    layout->addWidget(progress);
    layout->addStretch(1);

    connect(ok_, &QPushButton::clicked, this,
            [this] { ui::run_handler("on_ok", [this] { on_ok(); }); });
    connect(cancel_, &QPushButton::clicked, this,
            [this] { ui::run_handler("on_cancel", [this] { on_cancel(); }); });
    // Enter in either field is OK, Escape is キャンセル, as in a dialog.
    for (QLineEdit* entry : {password_, memo_})
        connect(entry, &QLineEdit::returnPressed, ok_, &QPushButton::click);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, cancel_, &QPushButton::click);
    password_->setFocus();
    resize(WIDTH, sizeHint().height());
}

void PasswordMemoWindow::on_ok() {
    container::DecryptStatus status = container::DecryptStatus::Done;
    const bool ran = busy_.run([&] {
        ok_->setEnabled(false);
        struct Idle {
            QPushButton* ok;
            ~Idle() { ok->setEnabled(true); }
        } idle{ok_};
        try {
            keys::ChainKeyring keyring;
            status = container::decrypt(ctx_, path_, password_->text(), memo_->text(),
                                        keyring.prepare(ctx_));
        } catch (const platform::CancelledError&) {
            ctx_.prompts.info(this, u"情報"_s, platform::cancelled_text());
        }
    });
    // A close asked for meanwhile has been carried out.
    if (!ran || busy_.closing()) return;
    if (status == container::DecryptStatus::Retry) return;
    close();
}

void PasswordMemoWindow::closeEvent(QCloseEvent* event) {
    if (busy_.hold_close()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void PasswordMemoWindow::on_cancel() {
    if (busy_.busy()) {
        runner_->cancel();
        return;
    }
    ctx_.prompts.info(this, u"情報"_s, u"復号化処理がキャンセルされました"_s);
    close();
}

void password_memo_window(platform::Context& ctx, const QString& path) {
    auto* window = new PasswordMemoWindow(ctx, path);
    // Started from a double-click, it has no owner: it opens in the middle of the screen.
    ui::center_over(*window, nullptr);
    QEventLoop loop;
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->show();
    loop.exec();
}

}  // namespace kessvane::shell
