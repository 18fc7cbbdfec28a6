#pragma once

#include <QObject>
#include <memory>

class QAbstractButton;

#include "auth/password_source.h"

namespace kessvane::shell {

class MainWindow;

// One password source's switch in the main window's toolbar: on, the source listens and each
// password it derives replaces the password field's text; off, it stops. Each step is said in
// the source's own boxes. Lives as a child of the window, so the source goes when it goes.
class PasswordSourceSwitch : public QObject {
public:
    PasswordSourceSwitch(MainWindow& window, const auth::PasswordSourceKind& kind,
                         std::unique_ptr<auth::PasswordSource> source);
    ~PasswordSourceSwitch() override;

    bool enabled() const { return enabled_; }
    void set_enabled(bool enabled);
    auth::PasswordSource& source() const { return *source_; }
    // The toolbar button that shows the switch's state.
    void set_button(QAbstractButton* button) { button_ = button; }

private:
    void on_password(const QString& password);

    MainWindow& window_;
    auth::PasswordSourceTexts texts_;
    std::unique_ptr<auth::PasswordSource> source_;
    bool enabled_ = false;
    QAbstractButton* button_ = nullptr;
};

// Appends a checkable switch for `kind` (made with `source`) after the toolbar's last button.
PasswordSourceSwitch* attach_password_source(MainWindow& window,
                                             const auth::PasswordSourceKind& kind,
                                             std::unique_ptr<auth::PasswordSource> source);
// A switch for every source of auth::password_sources(), in their order.
void attach_password_sources(MainWindow& window);

}  // namespace kessvane::shell
