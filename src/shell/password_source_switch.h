#pragma once

#include <QObject>
#include <memory>

class QAbstractButton;

#include "auth/password_sources.h"

namespace kessvane::shell {

class MainWindow;

// One password source's switch in the main window's toolbar, the same for every source. On, it
// waits for the source on a thread of its own (detect: a card, a key, asking nothing) while the
// window stays usable; once the source is there it unlocks it as a command (PIN, touch, with
// キャンセル; what it says goes to the status line) and hands the password to the window, which
// holds it apart from the typed field. At most one password per switching on: a cancel or a
// failure switches it off again. Off, the wait is given up and the window's copy of the
// password wiped. Lives as a child of the window.
class PasswordSourceSwitch : public QObject {
public:
    PasswordSourceSwitch(MainWindow& window, const auth::PasswordSourceKind& kind,
                         std::shared_ptr<auth::PasswordSource> source);
    ~PasswordSourceSwitch() override;

    bool enabled() const { return enabled_; }
    void set_enabled(bool enabled);
    // The toolbar button that shows the switch's state.
    void set_button(QAbstractButton* button) { button_ = button; }

private:
    struct Wait;
    void on_found(const std::shared_ptr<Wait>& wait,
                  const std::shared_ptr<auth::SourcePresence>& presence, const QString& failure);
    // Off without a word: nothing was delivered, or the typed password took over.
    void fall_off();
    void give_up_wait();

    MainWindow& window_;
    auth::PasswordSourceTexts texts_;
    std::shared_ptr<auth::PasswordSource> source_;
    std::shared_ptr<Wait> wait_;  // the wait of the current switching on
    bool enabled_ = false;
    QAbstractButton* button_ = nullptr;
};

// Appends a checkable switch for `kind` (made with `source`) after the toolbar's last button.
PasswordSourceSwitch* attach_password_source(MainWindow& window,
                                             const auth::PasswordSourceKind& kind,
                                             std::shared_ptr<auth::PasswordSource> source);
// A switch for every source of auth::password_sources(), in their order.
void attach_password_sources(MainWindow& window);

}  // namespace kessvane::shell
