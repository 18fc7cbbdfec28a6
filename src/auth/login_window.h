#pragma once

#include <QString>
#include <QWidget>

#include "platform/context.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kessvane::auth {

// What the login window ends with: the confirmed password, the closed marker (-1, the
// user closed the window), or nothing (three failed attempts).
struct LoginResult {
    static constexpr int CLOSED_MARKER = -1;
    enum class Outcome { Nothing, Closed, Password };

    Outcome outcome = Outcome::Nothing;
    QString password;  // set only with Outcome::Password

    static LoginResult closed() { return {Outcome::Closed, {}}; }
    static LoginResult confirmed(const QString& text) { return {Outcome::Password, text}; }
    bool has_password() const { return outcome == Outcome::Password; }
    bool is_closed() const { return outcome == Outcome::Closed; }
};

// Confirms the master password at start-up, or registers a first one.
// Building it reads the credential store and throws CredentialStoreError when the store
// cannot be reached.
// The line under the buttons while no master password is registered, and the box of a login
// tried before one is.
QString first_start_hint();
QString not_registered_text();

class LoginWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int MAX_ATTEMPTS = 3;

    explicit LoginWindow(platform::Context ctx, QWidget* parent = nullptr);

    const LoginResult& result() const { return result_; }

signals:
    // The window has closed, whichever way; result() is final.
    void finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void try_login();
    void new_password();
    void end_with(LoginResult result);

    platform::Context ctx_;
    LoginResult result_;
    int attempts_ = 0;
    bool ending_ = false;
    QLineEdit* entry_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* login_button_ = nullptr;
    QPushButton* register_button_ = nullptr;
};

// Shows the login window and runs its event loop until the window is gone; the window is
// destroyed before this returns. A store failure while building it reaches the caller.
LoginResult login_gui(platform::Context& ctx);

}  // namespace kessvane::auth
