#include "shell/password_source_switch.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/prompts.h"
#include "shell/main_window.h"
#include "ui/handler_guard.h"

namespace kessvane::shell {

// One wait for the source. The thread that waits is detached and keeps the source alive by
// itself, so the switch (or the window) may go while it waits; what it finds is posted to the
// switch only while the switch still wants it.
struct PasswordSourceSwitch::Wait {
    std::stop_source stop;
    std::mutex lock;
    PasswordSourceSwitch* receiver = nullptr;  // cleared under `lock` when the wait is given up
};

PasswordSourceSwitch::PasswordSourceSwitch(MainWindow& window, const auth::PasswordSourceKind& kind,
                                           std::shared_ptr<auth::PasswordSource> source)
    : QObject(&window), window_(window), texts_(kind.texts), source_(std::move(source)) {
    connect(&window_, &MainWindow::source_password_dropped, this, [this] {
        if (enabled_) fall_off();
    });
}

PasswordSourceSwitch::~PasswordSourceSwitch() {
    give_up_wait();
}

void PasswordSourceSwitch::give_up_wait() {
    if (!wait_) return;
    wait_->stop.request_stop();
    const std::lock_guard lock(wait_->lock);
    wait_->receiver = nullptr;
    wait_.reset();
}

void PasswordSourceSwitch::set_enabled(bool enabled) {
    give_up_wait();
    enabled_ = enabled;
    if (!enabled_) {
        window_.forget_source_password();
        window_.set_password_source(QString());
        window_.show_status(texts_.stopped);
        return;
    }
    window_.set_password_source(texts_.title);
    window_.show_status(texts_.started);
    auto wait = std::make_shared<Wait>();
    wait->receiver = this;
    wait_ = wait;
    std::thread([wait, source = source_] {
        std::shared_ptr<auth::SourcePresence> presence;
        QString failure;
        try {
            presence = source->detect(wait->stop.get_token());
        } catch (const std::exception& e) {
            failure = platform::error_text(e);
        }
        const std::lock_guard lock(wait->lock);
        if (!wait->receiver) return;
        // A queued call dies with its receiver, so the switch is alive whenever it runs.
        QMetaObject::invokeMethod(
            wait->receiver,
            [target = wait->receiver, wait, presence, failure] {
                target->on_found(wait, presence, failure);
            },
            Qt::QueuedConnection);
    }).detach();
}

void PasswordSourceSwitch::on_found(const std::shared_ptr<Wait>& wait,
                                    const std::shared_ptr<auth::SourcePresence>& presence,
                                    const QString& failure) {
    if (wait != wait_ || !enabled_) return;  // a wait given up since
    wait_.reset();
    const platform::Context ctx = window_.context().with_owner(&window_);
    std::optional<auth::SourcePassword> password;
    window_.safe_call([&] {
        if (!failure.isEmpty()) throw platform::Error(failure);
        if (!presence) return;
        auth::Conversation talk{ctx, [this](const QString& line) { window_.show_status(line); },
                                {}, {}};
        password = source_->unlock(*presence, talk);
    });
    if (!password) {
        fall_off();
        return;
    }
    window_.use_source_password(texts_.title, std::move(*password));
    ctx.prompts.info(&window_, texts_.done_title, texts_.delivered);
}

void PasswordSourceSwitch::fall_off() {
    give_up_wait();
    enabled_ = false;
    window_.forget_source_password();
    window_.set_password_source(QString());
    if (button_) button_->setChecked(false);
}

PasswordSourceSwitch* attach_password_source(MainWindow& window,
                                             const auth::PasswordSourceKind& kind,
                                             std::shared_ptr<auth::PasswordSource> source) {
    auto* toggle = new PasswordSourceSwitch(window, kind, std::move(source));
    auto* button = new QPushButton(kind.texts.button);
    button->setObjectName(kind.object_name);
    button->setCheckable(true);
    toggle->set_button(button);
    window.toolbar_layout()->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, toggle, [toggle](bool checked) {
        // A toolbar handler has no busy wrapper: a failure goes to the error stream.
        ui::run_handler("password_source_toggle",
                        [toggle, checked] { toggle->set_enabled(checked); });
    });
    return toggle;
}

void attach_password_sources(MainWindow& window) {
    for (const auth::PasswordSourceKind& kind : auth::password_sources())
        attach_password_source(window, kind, kind.make());
}

}  // namespace kessvane::shell
