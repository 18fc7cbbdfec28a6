#include "shell/password_source_switch.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "platform/prompts.h"
#include "shell/main_window.h"
#include "ui/handler_guard.h"

namespace kessvane::shell {

using Deliver = auth::PasswordSource::Deliver;

PasswordSourceSwitch::PasswordSourceSwitch(MainWindow& window, const auth::PasswordSourceKind& kind,
                                           std::unique_ptr<auth::PasswordSource> source)
    : QObject(&window), window_(window), texts_(kind.texts), source_(std::move(source)) {}

PasswordSourceSwitch::~PasswordSourceSwitch() = default;

void PasswordSourceSwitch::set_enabled(bool enabled) {
    enabled_ = enabled;
    const platform::Context ctx = window_.context().with_owner(&window_);
    window_.set_password_source(enabled_ ? texts_.title : QString());
    if (enabled_) {
        const Deliver deliver = [this](const QString& password) { on_password(password); };
        if (source_->works_in_start()) {
            // It says what to do as it goes, in the status line. One password or none: a
            // source that gave none is switched off again.
            bool delivered = false;
            source_->set_say([this](const QString& line) { window_.show_status(line); });
            window_.safe_call([&] {
                source_->start(ctx, [&](const QString& password) {
                    delivered = true;
                    deliver(password);
                });
            });
            if (!delivered) {
                enabled_ = false;
                window_.set_password_source(QString());
                if (button_) button_->setChecked(false);
            }
        } else {
            ctx.prompts.info(&window_, texts_.title, texts_.started);
            source_->start(ctx, deliver);
        }
    } else {
        source_->stop();
        ctx.prompts.info(&window_, texts_.title, texts_.stopped);
    }
}

void PasswordSourceSwitch::on_password(const QString& password) {
    window_.set_password(password);
    window_.context().prompts.info(&window_, texts_.done_title, texts_.delivered);
}

PasswordSourceSwitch* attach_password_source(MainWindow& window,
                                             const auth::PasswordSourceKind& kind,
                                             std::unique_ptr<auth::PasswordSource> source) {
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
