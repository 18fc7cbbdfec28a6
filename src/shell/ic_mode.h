#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "auth/felica_listener.h"

namespace kessvane::auth {
class CardReader;
}

namespace kessvane::shell {

class MainWindow;

// The main window's side of the IC-card password source: the mode's switch, the listener
// switched on and off with it, and the derived password filled into the password field.
// Lives as a child of the window, so its listeners go when the window goes.
class IcMode : public QObject {
public:
    using ReaderFactory = std::function<std::shared_ptr<auth::CardReader>()>;

    IcMode(MainWindow& window, ReaderFactory make_reader, auth::FelicaListenerOptions options = {});
    ~IcMode() override;

    // Whether the mode is on: the card listener runs and fills the password field.
    bool enabled() const { return enabled_; }
    // Switches the mode and with it the listener: a new one when on, the current one stopped
    // when off; each said in a box.
    void set_enabled(bool enabled);
    // Replaces the password field's text with `pw` and confirms it in a box.
    void on_ic_password_ready(const QString& pw);

    auth::FelicaListener* smart_listener() const { return smart_listener_.get(); }

private:
    // Starts a new listener when the mode is on, stops the current one when it is off.
    void on_ic_toggle();

    MainWindow& window_;
    bool enabled_ = false;
    ReaderFactory make_reader_;
    auth::FelicaListenerOptions options_;
    std::unique_ptr<auth::FelicaListener> smart_listener_;
    // Listeners replaced by a later switch-on: a card read in their last cycle still
    // gets its PIN prompt.
    std::vector<std::unique_ptr<auth::FelicaListener>> retired_;
};

// Appends the checkable "💳 IC" button after "ⓘ 情報" in the window's toolbar; it switches
// the mode (set_enabled). The returned object belongs to the window.
IcMode* attach_ic_mode(MainWindow& window);
IcMode* attach_ic_mode(MainWindow& window, IcMode::ReaderFactory make_reader,
                       auth::FelicaListenerOptions options = {});

}  // namespace kessvane::shell
