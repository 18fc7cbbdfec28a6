#pragma once

#include <QWidget>

#include "platform/context.h"

class QCheckBox;

namespace kessvane::shell {

// The settings window: the two switches of settings.db, removal of the master password,
// and key management. A non-modal child window of the main window; it reads the switches
// once when it opens and deletes itself when it closes.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    // `ctx.owner` is the main window, which becomes this window's parent.
    explicit SettingsWindow(const platform::Context& ctx);

    // "OK": writes both switches, changed or not, then confirms and closes.
    void save_and_close();
    // "解除": asks, then removes the master password through delete_master_password.
    void on_delete();
    // The second question, owned by the main window, and the removal itself.
    void delete_master_password();
    // "鍵ペア再作成": asks (owned by the main window), then regenerates the key pair.
    void info_regen();

protected:
    // The windows it opened go first; one that waits for a key holds the close until it ends.
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* build_options_frame(QWidget* parent);
    QWidget* build_key_frame(QWidget* parent);

    platform::Context ctx_;       // boxes owned by this window
    platform::Context main_ctx_;  // boxes owned by the main window
    QCheckBox* require_login_;
    QCheckBox* rsa_mode_;
};

// Opens one more settings window over the main window `ctx.owner` and returns at once.
SettingsWindow* open_settings(platform::Context& ctx);

}  // namespace kessvane::shell
