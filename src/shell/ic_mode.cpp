/*
 * Ties a checkable toolbar button to a card listener that fills the window's password field. A
 * click goes through set_enabled to on_ic_toggle, which starts a new listener or stops the current
 * one; the listener hands its password back through on_ic_password_ready. The window is the parent
 * of the IcMode, which owns the listeners.
 */
#include "shell/ic_mode.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "auth/pcsc_card_reader.h"
#include "platform/prompts.h"
#include "shell/main_window.h"
#include "ui/handler_guard.h"

namespace kessvane::shell {

using namespace Qt::StringLiterals;

IcMode::IcMode(MainWindow& window, ReaderFactory make_reader, auth::FelicaListenerOptions options)
    : QObject(&window),
      window_(window),
      make_reader_(std::move(make_reader)),
      options_(std::move(options)) {}

IcMode::~IcMode() = default;

void IcMode::set_enabled(bool enabled) {
    // Set first, since on_ic_toggle picks its branch from this flag.
    enabled_ = enabled;
    on_ic_toggle();
}

void IcMode::on_ic_toggle() {
    const platform::Context ctx = window_.context().with_owner(&window_);
    if (enabled_) {
        ctx.prompts.info(&window_, u"ICカード認証"_s, u"カードをかざしてPINを入力してください。"_s);
        // A stopped listener stays in smart_listener_, so on, off, on moves the first one to
        // retired_ and leaves the second current.
        if (smart_listener_) retired_.push_back(std::move(smart_listener_));
        smart_listener_ = std::make_unique<auth::FelicaListener>(
            ctx, [this](const QString& pw) { on_ic_password_ready(pw); }, make_reader_(), options_);
        smart_listener_->start_loop();
    } else {
        if (smart_listener_) smart_listener_->stop_loop();
        ctx.prompts.info(&window_, u"ICカード認証"_s, u"ICカード監視を停止しました。"_s);
    }
}

void IcMode::on_ic_password_ready(const QString& pw) {
    window_.set_password(pw);
    window_.context().prompts.info(
        &window_, u"認証完了"_s,
        u"ICカード認証に成功しました。\nパスワードが自動入力されました。"_s);
}

IcMode* attach_ic_mode(MainWindow& window) {
    return attach_ic_mode(window, [] { return std::make_shared<auth::PcscCardReader>(); });
}

IcMode* attach_ic_mode(MainWindow& window, IcMode::ReaderFactory make_reader,
                       auth::FelicaListenerOptions options) {
    auto* ic_mode = new IcMode(window, std::move(make_reader), std::move(options));
    auto* button = new QPushButton(u"\U0001F4B3 IC"_s);
    button->setObjectName(u"icButton"_s);
    button->setCheckable(true);
    window.toolbar_layout()->addWidget(button);  // after "ⓘ 情報", the last button so far
    // With ic_mode as the context object, Qt drops the connection when it is destroyed, so the
    // lambda never runs with a dangling pointer.
    QObject::connect(button, &QPushButton::clicked, ic_mode, [ic_mode](bool checked) {
        // A toolbar handler has no busy wrapper: a failure goes to the error stream.
        ui::run_handler("on_ic_toggle", [ic_mode, checked] { ic_mode->set_enabled(checked); });
    });
    return ic_mode;
}

}  // namespace kessvane::shell
