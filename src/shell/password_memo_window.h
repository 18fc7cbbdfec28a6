#pragma once

#include <QString>
#include <QWidget>

#include "platform/background_runner.h"
#include "platform/context.h"
#include "ui/busy_lifecycle.h"

class QCloseEvent;
class QLineEdit;
class QPushButton;

namespace kessvane::shell {

// The command-line window: asks for the password and memo of one .vqel container and
// decrypts it. Plain widgets in the system look; Enter presses "OK" and Escape "キャンセル".
// It deletes itself when it closes.
class PasswordMemoWindow : public QWidget {
    Q_OBJECT
public:
    PasswordMemoWindow(const platform::Context& ctx, const QString& path);

    QLineEdit* password_entry() const { return password_; }
    QLineEdit* memo_entry() const { return memo_; }
    QPushButton* ok_button() const { return ok_; }
    QPushButton* cancel_button() const { return cancel_; }

    // "OK": decrypts; the window stays open when the password may be corrected and retried.
    void on_ok();
    // "キャンセル": says so in a box and closes.
    void on_cancel();

protected:
    // Closing while the decryption runs cancels it first.
    void closeEvent(QCloseEvent* event) override;

private:
    platform::BackgroundRunner* runner_;
    platform::Context ctx_;
    ui::BusyLifecycle busy_;
    QString path_;
    QLineEdit* password_;
    QLineEdit* memo_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

// Opens the command-line window for `path` and returns when it is gone.
void password_memo_window(platform::Context& ctx, const QString& path);

}  // namespace kessvane::shell
