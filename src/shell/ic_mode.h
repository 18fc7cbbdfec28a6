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

// The main window's side of the IC-card password source: switching the listener on and
// off after `ic_enabled`, and filling the password field with the derived password.
// Lives as a child of the window, so its listeners go when the window goes.
class IcMode : public QObject {
public:
    using ReaderFactory = std::function<std::shared_ptr<auth::CardReader>()>;

    IcMode(MainWindow& window, ReaderFactory make_reader, auth::FelicaListenerOptions options = {});
    ~IcMode() override;

    // Starts a new listener when `ic_enabled` is on, stops the current one when it is off.
    void on_ic_toggle();
    // Replaces the password field's text with `pw` and confirms it in a box.
    void on_ic_password_ready(const QString& pw);

    auth::FelicaListener* smart_listener() const { return smart_listener_.get(); }

private:
    MainWindow& window_;
    ReaderFactory make_reader_;
    auth::FelicaListenerOptions options_;
    std::unique_ptr<auth::FelicaListener> smart_listener_;
    // Listeners replaced by a later switch-on: a card read in their last cycle still
    // gets its PIN prompt.
    std::vector<std::unique_ptr<auth::FelicaListener>> retired_;
};

// Appends the checkable "💳 IC" button after "ⓘ 情報" in the window's toolbar; it sets
// `ic_enabled` and runs on_ic_toggle. The returned object belongs to the window.
IcMode* attach_ic_mode(MainWindow& window);
IcMode* attach_ic_mode(MainWindow& window, IcMode::ReaderFactory make_reader,
                       auth::FelicaListenerOptions options = {});

}  // namespace kessvane::shell
