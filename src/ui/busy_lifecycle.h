#pragma once

#include <QWidget>
#include <functional>

namespace kessvane::platform {
class BackgroundRunner;
}

namespace kessvane::ui {

// The one command a window runs at a time: a second one is refused while the first runs, and
// closing the window meanwhile stops the running work first and closes the window once the
// command has ended, so that nothing is left half done behind a closed window.
class BusyLifecycle {
public:
    // `cancel` asks the running work of `runner` to stop (it may also update a cancel button),
    // or lets a step that must not be cut short (an overwrite) run to its end.
    BusyLifecycle(QWidget& window, platform::BackgroundRunner& runner,
                  std::function<void()> cancel);

    bool busy() const { return busy_; }
    // True once a close waits for the running command, and after the window closed for it.
    bool closing() const { return closing_; }

    // Runs `command` as the window's command; false, running nothing, while another runs.
    // A close asked for meanwhile is carried out when it ends, however it ends.
    bool run(const std::function<void()>& command);
    // For closeEvent: true when the close must wait for the running command, whose work has
    // been asked to stop; false when nothing runs and the close may go on.
    bool hold_close();

private:
    QWidget& window_;
    platform::BackgroundRunner& runner_;
    std::function<void()> cancel_;
    bool busy_ = false;
    bool closing_ = false;
};

// For the closeEvent of a window that owns other windows: closes those that are open, and true
// when one of them holds its close for a command of its own (BusyLifecycle::hold_close). The
// window closes again once that one is gone, so a wait is never cut off by its owner's close.
bool hold_close_for_owned_windows(QWidget& window);

}  // namespace kessvane::ui
