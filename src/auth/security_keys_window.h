#pragma once

#include <QWidget>

#include "auth/security_keys.h"
#include "platform/background_runner.h"
#include "platform/context.h"
#include "ui/busy_lifecycle.h"

class QCloseEvent;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace kessvane::auth {

// The security keys of this user: the enrolled keys (name, enrolled, last used, how they unlock)
// with enrol, add, add with the recovery code, remove, and after a removal the re-sealing of
// containers with the new secret. Not modal; deletes itself when closed.
// What the keys ask the person to do now shows in its status line. Its waits for a key run on its
// own runner, so that closing it stops the wait, and it closes once the wait ends.
class SecurityKeysWindow : public QWidget {
public:
    SecurityKeysWindow(const platform::Context& ctx, SecurityKeyOptions options,
                       QWidget* parent_window);

    void refresh();
    void on_enroll();
    void on_add();
    void on_add_with_code();
    void on_remove();
    // Seals the containers of a chosen folder again with the current secret.
    void on_reseal();

    QTreeWidget* table() const { return table_; }
    QLabel* status() const { return status_; }
    QPushButton* enroll_button() const { return enroll_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* recover_button() const { return recover_; }
    QPushButton* remove_button() const { return remove_; }
    QPushButton* reseal_button() const { return reseal_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs one step with the buttons off, its failure in a box (`failed` in the status line);
    // refreshes afterwards.
    void run(const std::function<bool(KeyConversation&)>& step, const QString& done,
             const QString& failed = QStringLiteral("登録できませんでした。"));
    void update_buttons();

    platform::BackgroundRunner* runner_;
    platform::Context ctx_;
    ui::BusyLifecycle busy_;
    SecurityKeys keys_;
    bool has_keys_ = false;
    QTreeWidget* table_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* enroll_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* recover_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* reseal_ = nullptr;
};

// Opens the window over `parent_window` and returns at once.
SecurityKeysWindow* open_security_keys(const platform::Context& ctx, QWidget* parent_window,
                                       SecurityKeyOptions options = {});

}  // namespace kessvane::auth
