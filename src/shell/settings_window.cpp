/*
 * Builds the settings window and carries out its commands. The constructor loads the two stored
 * switches into check boxes, and their state goes back to storage only through save_and_close, so
 * closing the window in another way drops unsaved changes. Button clicks reach the handlers
 * through ui::run_handler, which is given a name for each command. Two contexts run through the
 * code: boxes asked through ctx_ belong to this window, those through main_ctx_ to the main
 * window.
 */
#include "shell/settings_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "auth/master_password_manager.h"
#include "auth/security_keys_window.h"
#include "keys/key_store.h"
#include "keys/trusted_keys.h"
#include "keys/trusted_keys_window.h"
#include "platform/prompts.h"
#include "storage/settings_db.h"
#include "ui/busy_lifecycle.h"
#include "ui/handler_guard.h"
#include "ui/theme.h"

namespace kessvane::shell {

using namespace Qt::Literals::StringLiterals;

namespace {

// Each symbol is followed by two spaces; the folder symbol carries the emoji selector.
const QString REGEN_TEXT = u"\U0001F511  鍵ペア再作成"_s;
const QString EXPORT_TEXT = u"\U0001F4E4  公開鍵をエクスポート"_s;
const QString IMPORT_TEXT = u"\U0001F4E5  公開鍵をインポート"_s;
const QString TRUSTED_TEXT = u"\U0001F5C2\uFE0F  信頼済み公開鍵\u2026"_s;
const QString SECURITY_KEYS_TEXT = u"\U0001F511  セキュリティキー\u2026"_s;

QFrame* make_separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

// Qt::Window makes this a top-level window although it has a parent; without the flag it would be
// drawn inside the main window. The parent still owns it and deletes it if it goes first.
SettingsWindow::SettingsWindow(const platform::Context& ctx)
    : QWidget(ctx.owner, Qt::Window),
      ctx_(ctx.with_owner(this)),
      main_ctx_(ctx),
      require_login_(new QCheckBox(u"起動時にマスターパスワードを要求する"_s)),
      rsa_mode_(new QCheckBox(u"RSAモードを有効化"_s)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"設定"_s);
    ui::set_window_icon(this);
    ui::close_on_escape(this);
    require_login_->setChecked(storage::get_master_password_setting().require_master_password);
    rsa_mode_->setChecked(storage::get_rsa_mode_enabled());

    // The styles go on the content, not on the window, so that the boxes this window owns
    // keep their plain look.
    auto* content = new QWidget(this);
    content->setObjectName(u"settingsContent"_s);
    // A stylesheet background is painted on the whole widget with this attribute, and the object
    // name limits that rule to this one widget.
    content->setAttribute(Qt::WA_StyledBackground);
    // arg() binds tighter than +, so the colour is filled into the second string only and the text
    // of named_styles() is left as it is.
    content->setStyleSheet(ui::named_styles() +
                           u"#settingsContent { background: %1; }"_s.arg(ui::BRAND_BG));
    auto* outer = new QVBoxLayout(this);
    outer->setSizeConstraint(QLayout::SetFixedSize);  // sized by its contents, not resizable
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content);

    auto* title = new QLabel(u"アプリ設定"_s, content);
    ui::set_role(title, ui::Role::BrandTitle);

    // Gaps are the sums of the neighbouring rows' outer paddings.
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(0);
    layout->addWidget(title, 0, Qt::AlignLeft);
    layout->addSpacing(4);
    layout->addWidget(make_separator(content));
    layout->addSpacing(8);
    layout->addWidget(build_options_frame(content));
    layout->addSpacing(10);
    layout->addWidget(build_key_frame(content));
}

QWidget* SettingsWindow::build_options_frame(QWidget* parent) {
    auto* frame = new QFrame(parent);
    ui::set_role(frame, ui::Role::BrandFrame);

    // The two buttons sit in a frame of their own so that they can be aligned to the right as one
    // unit.
    auto* buttons = new QFrame(frame);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* remove = new QPushButton(u"解除"_s, buttons);
    auto* ok = new QPushButton(u"OK"_s, buttons);
    row->addWidget(remove);
    row->addWidget(ok);
    connect(remove, &QPushButton::clicked, this,
            [this] { ui::run_handler("on_delete", [this] { on_delete(); }); });
    connect(ok, &QPushButton::clicked, this,
            [this] { ui::run_handler("save_and_close", [this] { save_and_close(); }); });

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    // Both check boxes were made without a parent; adding them to this layout hands them to the
    // frame, which deletes them with the window.
    layout->addWidget(require_login_, 0, Qt::AlignLeft);
    layout->addSpacing(6);
    layout->addWidget(rsa_mode_, 0, Qt::AlignLeft);
    layout->addSpacing(10);
    layout->addWidget(buttons, 0, Qt::AlignRight);
    return frame;
}

QWidget* SettingsWindow::build_key_frame(QWidget* parent) {
    auto* frame = new QGroupBox(u"鍵管理"_s, parent);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);

    // The captures by reference serve only while the frame is being built. The click handler
    // outlives that, so it holds its own copy of the command, but of `name` just the pointer: pass
    // string literals.
    auto add = [&](const QString& text, const char* name, std::function<void()> command) {
        auto* button = new QPushButton(text, frame);
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this,
                [name, command = std::move(command)] { ui::run_handler(name, command); });
    };
    add(REGEN_TEXT, "info_regen", [this] { info_regen(); });
    add(EXPORT_TEXT, "export_public_key", [this] { keys::export_public_key(ctx_); });
    add(IMPORT_TEXT, "import_public_key_from_path",
        [this] { keys::import_public_key_from_path(ctx_, std::nullopt, this); });
    add(TRUSTED_TEXT, "open_trusted_keys_manager",
        [this] { keys::open_trusted_keys_manager(ctx_, this); });
    add(SECURITY_KEYS_TEXT, "open_security_keys", [this] { auth::open_security_keys(ctx_, this); });
    return frame;
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    // An ignored event leaves the window open and undeleted. The close() calls in save_and_close
    // and on_delete come through here too, so their work may be done while the window stays.
    if (ui::hold_close_for_owned_windows(*this)) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void SettingsWindow::save_and_close() {
    try {
        // The boxes are written as they stand, without a look at what is stored now. With two
        // settings windows opened while RSA mode is off, if one saves it on, a later OK in the
        // other writes off again.
        storage::set_rsa_mode_enabled(rsa_mode_->isChecked());
        storage::save_master_password_setting(require_login_->isChecked());
    } catch (const std::exception& e) {
        ctx_.prompts.error(this, u"設定エラー"_s, QString::fromUtf8(e.what()));
        // Returning before the confirmation keeps the window open with the boxes as set, so OK can
        // be pressed again.
        return;
    }
    ctx_.prompts.info(this, u"設定"_s, u"保存しました。"_s);
    close();
}

void SettingsWindow::on_delete() {
    if (!ctx_.prompts.ask_yes_no(
            this, u"確認"_s,
            u"マスターパスワードを解除しますか？\n（今後は未登録扱いになります）"_s,
            platform::DefaultAnswer::No)) {
        return;
    }
    // The window closes after this call whichever way the second question is answered; only a No
    // to the first one keeps it open.
    delete_master_password();
    close();
}

void SettingsWindow::delete_master_password() {
    const QString title = u"マスターパスワード初期化"_s;
    if (!main_ctx_.prompts.ask_yes_no(main_ctx_.owner, title,
                                      u"マスターパスワードを初期化すると、これまで暗号化したファイ"
                                      u"ルは復号できなくなります。\n"
                                      u"本当に初期化しますか？？"_s,
                                      platform::DefaultAnswer::No)) {
        return;
    }
    // An exception from here passes through on_delete, skipping both the success box and the
    // close.
    auth::delete_master_password_entry(ctx_.store);
    main_ctx_.prompts.info(main_ctx_.owner, title, u"マスターパスワードを初期化しました"_s);
}

void SettingsWindow::info_regen() {
    if (main_ctx_.prompts.ask_yes_no(
            main_ctx_.owner, u"RSA鍵の再生成"_s,
            u"既存の鍵を上書きすると、これまで暗号化したファイルは復号できなくなります。\n"
            u"本当に再生成しますか？"_s,
            platform::DefaultAnswer::No)) {
        // Only a refusal is answered with a box here; the regeneration gets ctx_, so its boxes
        // have this window as owner.
        keys::regenerate_keys(ctx_);
    } else {
        main_ctx_.prompts.info(main_ctx_.owner, u"再生成キャンセル"_s,
                               u"再生成がキャンセルされました"_s);
    }
}

// The caller must not keep the returned pointer past the window's closing, because the window
// deletes itself then.
SettingsWindow* open_settings(platform::Context& ctx) {
    auto* window = new SettingsWindow(ctx);
    ui::center_over(*window, ctx.owner);
    window->show();
    return window;
}

}  // namespace kessvane::shell
