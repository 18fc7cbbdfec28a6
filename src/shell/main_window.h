#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "auth/source_password.h"
#include "platform/background_runner.h"
#include "platform/context.h"
#include "shell/command_dispatch.h"
#include "shell/command_outcome.h"
#include "shell/main_window_commands.h"
#include "shell/work_progress_window.h"
#include "ui/busy_lifecycle.h"

class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kessvane::keys {
class ChainKeyring;
}

namespace kessvane::shell {

// The application's working window: password, memo and WAV option, the command cards,
// and the status bar. Every box it or its commands show belongs to this window. What a
// command does is the dispatcher's (command_dispatch.h), a run over dropped files is
// drop_run.h's, and the one-command-at-a-time rule is BusyLifecycle's.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(platform::Context ctx,
                        MainWindowCommands commands = default_main_window_commands(),
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    // The password the next command uses: a source's while one is held, else the typed one.
    QString password() const;
    QString memo() const;
    bool wav_option() const;
    // The fields as they are now, for a command or a drop that starts.
    CommandFields fields() const;
    // Replaces the whole content of the password field (and drops a source's password).
    void set_password(const QString& password);
    // A password that `source` delivered, held apart from the typed field: the field shows which
    // source's password is in use, never its text, 表示 is off for it, and the next command uses
    // it (its earlier passwords open files sealed before it changed). Editing the field,
    // forget_source_password() (the source switched off) and closing the window wipe it.
    void use_source_password(const QString& source, auth::SourcePassword password);
    void forget_source_password();
    bool holds_source_password() const { return source_password_.has_value(); }
    QString status_text() const;
    // Puts `text` in the status line (what to do now, during a password source's wait).
    void show_status(const QString& text);
    // The toolbar's row of buttons, so that further toolbar buttons can be appended.
    QHBoxLayout* toolbar_layout();
    platform::Context& context() { return ctx_; }

    // Runs `operation` with the busy status and progress bar, reporting what escapes it. Its
    // long work runs on a worker thread while the window stays alive; a second command is
    // refused until it ends.
    void safe_call(const std::function<void()>& operation);
    // Works through dropped files as the matching buttons would with each file already chosen
    // in their file dialogs. One file keeps the boxes of its command; several run one after
    // another under one busy wrapper and end in one box that says how each went.
    void open_dropped(const QList<QUrl>& urls);
    // The About box.
    void mess();
    // The name of the password source in use besides the typed password (none: empty), for
    // the mode shown in the status bar.
    void set_password_source(const QString& name);

signals:
    void closed();
    // The source's password was dropped by typing in the field.
    void source_password_dropped();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* build_header();
    QWidget* build_input_card();
    QWidget* build_action_card();
    QWidget* build_signature_card();
    QWidget* build_status_bar();
    void bind_keys();
    QPushButton* command_button(const QString& text, const QString& name, Command command);
    // Starts `command` unless one is running or the password it needs is missing.
    void start(Command command);
    void set_status(const QString& text);
    void set_commands_enabled(bool enabled);
    // The mode line: RSA or password mode, and the password source in use.
    void refresh_mode();

    // Between the commands and the boxes, so that the status line says how each ended; made
    // before ctx_, which shows every box through it.
    std::unique_ptr<CommandOutcome> outcome_;
    platform::Context ctx_;
    platform::BackgroundRunner* runner_;
    MainWindowCommands commands_;
    // The chain keys of the window's session, shared by its buttons and its drops: the own key
    // is loaded once.
    std::unique_ptr<keys::ChainKeyring> keyring_;
    CommandDispatch dispatch_;

    QLineEdit* password_edit_ = nullptr;
    QLineEdit* memo_edit_ = nullptr;
    QCheckBox* wav_check_ = nullptr;
    QLabel* status_label_ = nullptr;
    QLabel* mode_label_ = nullptr;
    QToolButton* show_password_ = nullptr;
    std::vector<QPushButton*> command_buttons_;
    QString password_source_;
    std::optional<auth::SourcePassword> source_password_;
    WorkProgressPanel* progress_ = nullptr;
    QHBoxLayout* toolbar_ = nullptr;
    std::unique_ptr<ui::BusyLifecycle> busy_;
};

}  // namespace kessvane::shell
