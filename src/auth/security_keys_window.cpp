/*
 * Shows the enrolled security keys in a table and runs the operations that change or use them. A
 * button handler first gathers what its operation needs (a code, a confirmation, a folder), then
 * hands run() a step. run() carries it out under busy_, puts the outcome in the status line and
 * ends with refresh(), which fills the table anew from keys_. update_buttons() then works out from
 * busy_, has_keys_ and the selection what can be clicked, so has_keys_ has to be right before it
 * is called.
 */
#include "auth/security_keys_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "auth/recovery_code_window.h"
#include "auth/key_reseal.h"
#include "platform/prompts.h"
#include "platform/work.h"
#include "ui/handler_guard.h"
#include "ui/theme.h"

namespace kessvane::auth {

namespace {

using namespace Qt::Literals::StringLiterals;

const QString TITLE = u"セキュリティキー"_s;

// The width that shows the heading of `column` whole, with the style's margins.
int heading_width(const QTreeWidget& table, int column) {
    const QString heading = table.headerItem()->text(column);
    // Three widths of an M stand for the margins: a heading 48 pixels wide with an M of 10 gives
    // 48 + 30 = 78.
    return table.header()->fontMetrics().horizontalAdvance(heading) +
           3 * table.fontMetrics().horizontalAdvance(u'M');
}

// A time that is not valid shows as a dash, so that its cell does not look forgotten.
QString local_time(const QDateTime& t) {
    return t.isValid() ? t.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) : u"—"_s;
}

}  // namespace

// Members are initialised in the order the header declares them: runner_ has to stay ahead of ctx_
// and busy_, which are both built from it.
SecurityKeysWindow::SecurityKeysWindow(const platform::Context& ctx, SecurityKeyOptions options,
                                       QWidget* parent_window)
    : QWidget(parent_window, Qt::Window),
      runner_(new platform::BackgroundRunner(this)),
      ctx_(ctx.with_owner(this).with_runner(runner_)),
      busy_(*this, *runner_, [this] { runner_->cancel(); }),
      keys_(std::move(options)) {
    // An accepted close deletes the window, so it has to be created with new, and pointers to it
    // are dead from then on.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TITLE);
    ui::set_window_icon(this);
    ui::close_on_escape(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    // One sentence a line, laid out by us: a wrapped Japanese line breaks inside a word.
    auto* intro = new QLabel(
        u"ファイルのパスワードをセキュリティキー（FIDO2）に預けます。\n"
        u"2 本登録して回復コードを控えておけば、1 本なくしてもファイルを開けます。\n"
        u"使うときはメイン画面の「🔑 キー」を押してください。"_s,
        this);
    intro->setObjectName(u"securityKeyIntro"_s);
    layout->addWidget(intro);

    table_ = new QTreeWidget(this);
    table_->setObjectName(u"securityKeyTable"_s);
    table_->setRootIsDecorated(false);
    table_->setHeaderLabels({u"名前"_s, u"登録日時"_s, u"最終使用"_s, u"解錠"_s});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->header()->setStretchLastSection(true);
    // An empty table measures nothing: each column is at least as wide as its heading.
    for (int c = 0; c < table_->columnCount(); ++c)
        table_->setColumnWidth(c, heading_width(*table_, c));
    table_->setMinimumHeight(120);
    layout->addWidget(table_);

    status_ = new QLabel(this);
    status_->setObjectName(u"securityKeyStatus"_s);
    status_->setWordWrap(true);
    layout->addWidget(status_);

    auto* row = new QHBoxLayout;
    // The click handler outlives this constructor, so it takes the action by value. `handler` is
    // copied as a bare pointer and has to be a string literal or something that lives as long.
    const auto button = [&](const QString& text, const QString& name, const char* handler,
                            std::function<void()> action) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        row->addWidget(b);
        connect(b, &QPushButton::clicked, this,
                [handler, action = std::move(action)] { ui::run_handler(handler, action); });
        return b;
    };
    enroll_ = button(u"登録…"_s, u"enrollKeys"_s, "security_key_enroll", [this] { on_enroll(); });
    add_ = button(u"追加…"_s, u"addKey"_s, "security_key_add", [this] { on_add(); });
    recover_ = button(u"回復コードで追加…"_s, u"addKeyWithCode"_s, "security_key_recover",
                      [this] { on_add_with_code(); });
    remove_ = button(u"削除…"_s, u"removeKey"_s, "security_key_remove", [this] { on_remove(); });
    reseal_ = button(u"暗号化し直す…"_s, u"resealContainers"_s, "security_key_reseal",
                     [this] { on_reseal(); });
    reseal_->setToolTip(u"選んだフォルダのコンテナを、いまの鍵で暗号化し直します。"
                        u"削除したキーでは開けなくなります。"_s);
    // Hidden until refresh() finds earlier secrets to move the containers away from.
    reseal_->setVisible(false);
    row->addStretch(1);
    auto* close = new QPushButton(u"閉じる"_s, this);
    close->setObjectName(u"closeSecurityKeys"_s);
    row->addWidget(close);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    layout->addLayout(row);
    connect(table_, &QTreeWidget::itemSelectionChanged, this, [this] { update_buttons(); });

    // Comes after all the widgets are made: refresh() and update_buttons() use the table, the
    // status line and the five operation buttons without checking for null.
    refresh();
    resize(560, 300);
}

void SecurityKeysWindow::refresh() {
    table_->clear();
    // Reset here and set again with each row, so that it is true exactly when the table holds a
    // row.
    has_keys_ = false;
    try {
        for (const EnrolledKey& k : keys_.list()) {
            auto* item = new QTreeWidgetItem(
                table_, {k.name, local_time(k.enrolled), local_time(k.last_used),
                         k.pin ? u"PIN＋タッチ"_s : u"タッチ"_s});
            item->setToolTip(0, k.name);
            // The row names its key by credential, never by its place: the file may have changed
            // since the table was filled.
            item->setData(0, Qt::UserRole, k.credential_id);
            has_keys_ = true;
        }
        // Offered from the first removal on: the containers made before it open with the removed
        // key and an older copy of the slot file until they are sealed again.
        reseal_->setVisible(has_keys_ && keys_.has_earlier_secrets());
        // Only an empty status line gets the hint: run() ends with a refresh, and the outcome it
        // has just written has to survive, such as the message that the last key was removed.
        if (!has_keys_ && status_->text().isEmpty())
            status_->setText(u"まだ登録されていません。「登録…」から始めてください。"_s);
    } catch (const platform::Error& e) {
        status_->setText(e.message());
    }
    // The fourth column is left out because it stretches over the remaining width. For the others
    // the larger width wins: contents of 40 under a heading needing 78 give 78.
    for (int c = 0; c < 3; ++c) {
        table_->resizeColumnToContents(c);
        table_->setColumnWidth(c, std::max(table_->columnWidth(c), heading_width(*table_, c)));
    }
    update_buttons();
}

// Has to be called after every change of busy_, has_keys_ or the selection. Idle with no key
// enrolled, enrolling and the recovery code are on offer; with a key enrolled, adding takes the
// place of enrolling; while busy all five are off.
void SecurityKeysWindow::update_buttons() {
    const bool busy = busy_.busy();
    // Before any enrolment the code can only bring back the keys of an earlier one (every key lost,
    // another computer); afterwards it adds a key to those enrolled.
    recover_->setText(has_keys_ ? u"回復コードで追加…"_s : u"回復コードで復元…"_s);
    recover_->setToolTip(has_keys_
                             ? u"登録済みのキーがなくても、回復コードで新しいキーを追加します。"_s
                             : u"以前の登録の回復コードから、キーの登録をやり直します。"_s);
    enroll_->setEnabled(!busy && !has_keys_);
    add_->setEnabled(!busy && has_keys_);
    recover_->setEnabled(!busy);
    remove_->setEnabled(!busy && !table_->selectedItems().isEmpty());
    reseal_->setEnabled(!busy && has_keys_);
}

void SecurityKeysWindow::run(const std::function<bool(KeyConversation&)>& step,
                             const QString& done, const QString& failed) {
    // The step, the texts and whatever the step captured are held by reference throughout, which
    // relies on busy_.run() returning only once the step is over.
    busy_.run([&] {
        // Called from inside the busy state, so that the buttons go off before the step starts
        // waiting.
        update_buttons();
        KeyConversation talk{ctx_, [this](const QString& line) { status_->setText(line); }, {},
                             [this](const QString& code) { return show_recovery_code(this, code); }};
        try {
            // A step that returns false was given up without an error and shows as stopped, not as
            // failed.
            status_->setText(step(talk) ? done : u"中止しました。"_s);
        } catch (const platform::CancelledError& e) {
            // A cancelled wait is no failure: its message goes to the status line, with no box and
            // without `failed`.
            status_->setText(e.message());
        } catch (const platform::Error& e) {
            status_->setText(failed);
            ctx_.prompts.error(this, TITLE, e.message());
        }
    });
    // A close asked for meanwhile has been carried out; the window goes once control is back in the
    // event loop, and until then is still whole.
    refresh();
}

// While a step still runs the close is put off: the event is ignored, so the window and the
// members the step uses stay alive. Otherwise the base class accepts it and the window is deleted.
void SecurityKeysWindow::closeEvent(QCloseEvent* event) {
    if (busy_.hold_close()) {
        status_->setText(u"キーを待つのをやめています…"_s);
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void SecurityKeysWindow::on_enroll() {
    run([this](KeyConversation& talk) { return keys_.enroll(talk); },
        u"登録しました。回復コードは大切に保管してください。"_s);
}

void SecurityKeysWindow::on_add() {
    // No recovery code is passed: on_add_with_code() makes the same call with one.
    run([this](KeyConversation& talk) { return keys_.add(talk, std::nullopt); },
        u"キーを追加しました。"_s);
}

void SecurityKeysWindow::on_add_with_code() {
    // The code is the containers' password: typed unseen, like any password.
    std::optional<QString> code = ctx_.prompts.ask_text(
        this, TITLE, u"回復コードを入力してください（5 文字ずつ 11 組）:"_s, u'●');
    // Trimming serves only this test; the code itself goes on as it was typed.
    if (!code || code->trimmed().isEmpty()) return;
    run([this, &code](KeyConversation& talk) { return keys_.add(talk, code); },
        u"回復コードを確かめ、キーを追加しました。"_s);
    // Only now, since the step reads the code through a reference until run() returns.
    platform::wipe(*code);
}

void SecurityKeysWindow::on_remove() {
    const QList<QTreeWidgetItem*> selected = table_->selectedItems();
    if (selected.isEmpty()) return;
    // Credential and name are copied out of the row before anything runs: the refresh at the end
    // of run() clears the table and deletes its items.
    const QByteArray credential = selected.first()->data(0, Qt::UserRole).toByteArray();
    const QString name = selected.first()->text(0);
    // Taken from the table before the removal. With one row the selected key is the last and no
    // other is left to hold a new secret; with two or more the closing message also points to
    // re-sealing.
    const bool last = table_->topLevelItemCount() == 1;
    if (!ctx_.prompts.ask_yes_no(this, TITLE, remove_key_question(ctx_, name, last),
                                 platform::DefaultAnswer::No))
        return;
    run([this, &credential](KeyConversation& talk) { return keys_.remove(credential, talk); },
        last ? u"「%1」の登録を削除しました。"_s.arg(name)
             : u"「%1」の登録を削除し、残りのキーに新しい鍵を預けました。これまでのファイルは"
               u"「暗号化し直す…」で新しい鍵に切り替えられます。"_s.arg(name),
        u"削除できませんでした。"_s);
}

void SecurityKeysWindow::on_reseal() {
    const QString folder =
        ctx_.prompts.choose_folder(this, u"暗号化し直すファイルのあるフォルダを選択"_s);
    // An empty path means that the folder dialog was dismissed.
    if (folder.isEmpty()) return;
    run([this, &folder](KeyConversation& talk) {
            const auto done = reseal_with_keys(keys_, talk, {folder});
            if (!done) return false;
            // Shown within the step, so the window stays busy and the status line changes to done
            // only after this call returns.
            ctx_.prompts.info(this, TITLE, container::reseal_summary_text(*done));
            return true;
        },
        u"暗号化し直しました。"_s, u"暗号化し直せませんでした。"_s);
}

// The returned pointer is borrowed: the window deletes itself on closing, and a parent that is
// destroyed first takes it along.
SecurityKeysWindow* open_security_keys(const platform::Context& ctx, QWidget* parent_window,
                                       SecurityKeyOptions options) {
    auto* window = new SecurityKeysWindow(ctx, std::move(options), parent_window);
    ui::center_over(*window, parent_window);
    window->show();
    return window;
}

}  // namespace kessvane::auth
