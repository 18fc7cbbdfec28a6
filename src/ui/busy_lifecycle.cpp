/*
 * Refuses overlapping commands and delays a window's close while its own command or an owned
 * window still needs time.
 */
#include "ui/busy_lifecycle.h"

#include "platform/background_runner.h"

namespace kessvane::ui {

BusyLifecycle::BusyLifecycle(QWidget& window, platform::BackgroundRunner& runner,
                             std::function<void()> cancel)
    : window_(window), runner_(runner), cancel_(std::move(cancel)) {}

bool BusyLifecycle::run(const std::function<void()>& command) {
    if (busy_) return false;
    busy_ = true;
    struct Idle {
        BusyLifecycle& self;
        ~Idle() { self.busy_ = false; }
    };
    {
        // This scope ends before close() below, so busy_ is already false if hold_close() is asked
        // again.
        const Idle idle{*this};
        command();
    }
    if (closing_) window_.close();
    return true;
}

bool BusyLifecycle::hold_close() {
    if (!busy_) return false;
    closing_ = true;
    if (runner_.running()) cancel_();
    return true;
}

bool hold_close_for_owned_windows(QWidget& window) {
    bool held = false;
    for (QWidget* owned : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!owned->isWindow() || !owned->isVisible() || owned->close()) continue;
        held = true;
        // Queued, so the retry runs from the event loop and not inside the owned window's
        // destructor; window as context drops it if window goes first.
        QObject::connect(
            owned, &QObject::destroyed, &window, [&window] { window.close(); },
            Qt::QueuedConnection);
    }
    return held;
}

}  // namespace kessvane::ui
