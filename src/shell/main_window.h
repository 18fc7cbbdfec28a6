#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "platform/background_runner.h"
#include "platform/context.h"
#include "shell/main_window_commands.h"

class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kessvane {

// The application's working window: password, memo and WAV option, the command cards,
// and the status bar. Every box it or its commands show belongs to this window.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(Context ctx, MainWindowCommands commands = default_main_window_commands(),
                        QWidget* parent = nullptr);

    QString password() const;
    QString memo() const;
    bool wav_option() const;
    // Replaces the whole content of the password field (the IC-card password source).
    void set_password(const QString& password);
    QString status_text() const;
    // The toolbar's row of buttons, so that further toolbar buttons can be appended.
    QHBoxLayout* toolbar_layout();
    Context& context() { return ctx_; }

    // IC-card mode switch; read by the card listener, shown by no control of this window.
    bool ic_enabled = false;

    // True when a command that needs the password may go on; warns otherwise.
    bool need_password();
    // Runs `operation` with the busy status and progress bar, reporting what escapes it. Its
    // long work runs on a worker thread while the window stays alive; a second command is
    // refused until it ends.
    void safe_call(const std::function<void()>& operation);
    bool busy() const { return busy_; }
    // Asks the running work to stop (the cancel button).
    void cancel_work();
    void encrypt_dispatch();
    void decrypt_dispatch();
    // The About box.
    void mess();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* build_header();
    QWidget* build_input_card();
    QWidget* build_action_card();
    QWidget* build_signature_card();
    QWidget* build_status_bar();
    void bind_keys();

    void encrypt_with_rsa();
    void decrypt_with_rsa();
    void decrypt_with_password(const QString& password);
    void encrypt_in_password_mode();
    void decrypt_in_password_mode();
    void warn_password_missing();
    void set_status(const QString& text);
    void start_progress();
    void stop_progress();
    void show_work_progress();
    // Starts a command unless one is running; `needs_password` checks the field first.
    void start_command(bool needs_password, const std::function<void()>& operation);

    Context ctx_;
    MainWindowCommands commands_;

    QLineEdit* password_edit_ = nullptr;
    QLineEdit* memo_edit_ = nullptr;
    QCheckBox* wav_check_ = nullptr;
    QLabel* status_label_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QTimer* progress_timer_ = nullptr;
    QHBoxLayout* toolbar_ = nullptr;
    BackgroundRunner* runner_ = nullptr;
    bool busy_ = false;
    bool close_when_idle_ = false;
};

// Builds the main window, shows it and runs an event loop until the user closes it.
void run_main_window(Context ctx, MainWindowCommands commands = default_main_window_commands());

}  // namespace kessvane
