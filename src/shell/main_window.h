#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/background_runner.h"
#include "platform/context.h"
#include "platform/file_kind.h"
#include "shell/drop_plan.h"
#include "shell/main_window_commands.h"

class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kessvane::shell {

// The application's working window: password, memo and WAV option, the command cards,
// and the status bar. Every box it or its commands show belongs to this window.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(platform::Context ctx,
                        MainWindowCommands commands = default_main_window_commands(),
                        QWidget* parent = nullptr);

    QString password() const;
    QString memo() const;
    bool wav_option() const;
    // The container form the WAV option asks for.
    platform::ContainerForm container_form() const;
    // Replaces the whole content of the password field (the IC-card password source).
    void set_password(const QString& password);
    QString status_text() const;
    // The toolbar's row of buttons, so that further toolbar buttons can be appended.
    QHBoxLayout* toolbar_layout();
    platform::Context& context() { return ctx_; }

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
    // Works through dropped files as the matching buttons would with each file already chosen
    // in their file dialogs. One file keeps the boxes of its command; several run one after
    // another under one busy wrapper and end in one box that says how each went.
    void open_dropped(const QList<QUrl>& urls);
    // The About box.
    void mess();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* build_header();
    QWidget* build_input_card();
    QWidget* build_action_card();
    QWidget* build_signature_card();
    QWidget* build_status_bar();
    void bind_keys();

    // The steps behind the buttons, each on the file already chosen when one is given. `ctx`
    // is the window's own context, or one that holds the boxes back during a drop.
    bool rsa_encrypts() const;
    bool rsa_decrypts() const;
    void encrypt_with_password(platform::Context& ctx, const std::optional<QString>& file);
    void encrypt_with_rsa(platform::Context& ctx, const std::optional<QString>& file);
    void decrypt_with_rsa(platform::Context& ctx, const std::optional<QString>& file);
    void decrypt_with_password(platform::Context& ctx, const QString& password,
                               const std::optional<QString>& file);
    // Runs a decryption step, describing on the error stream what escapes it.
    void run_decryption(const std::function<void()>& step);
    void run_dropped(platform::Context& ctx, const DroppedFile& file);
    void run_drop_batch(const DropPlan& plan);
    void encrypt_in_password_mode();
    void decrypt_in_password_mode();
    void warn_password_missing();
    void set_status(const QString& text);
    void start_progress();
    void stop_progress();
    void show_work_progress();
    // Starts a command unless one is running; `needs_password` checks the field first.
    void start_command(bool needs_password, const std::function<void()>& operation);

    platform::Context ctx_;
    MainWindowCommands commands_;

    QLineEdit* password_edit_ = nullptr;
    QLineEdit* memo_edit_ = nullptr;
    QCheckBox* wav_check_ = nullptr;
    QLabel* status_label_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QTimer* progress_timer_ = nullptr;
    QHBoxLayout* toolbar_ = nullptr;
    platform::BackgroundRunner* runner_ = nullptr;
    // During a run over several dropped files: the files finished and the files in all.
    int batch_done_ = 0;
    int batch_count_ = 0;
    bool busy_ = false;
    bool close_when_idle_ = false;
};

}  // namespace kessvane::shell
