#pragma once

#include <QWidget>

#include "platform/context.h"

class QPushButton;
class QScrollBar;
class QTreeWidget;

namespace kessvane::keys {

// The trusted-key manager: a table of the trusted keys with delete, open-folder, reload and
// close. Not modal; it follows the folder, refreshing when a key comes or goes.
class TrustedKeysWindow : public QWidget {
    Q_OBJECT
public:
    TrustedKeysWindow(const platform::Context& ctx, QWidget* parent_window);
    ~TrustedKeysWindow() override;

    void refresh();

    QTreeWidget* table() const { return table_; }
    QScrollBar* scroll_bar() const { return scroll_; }
    QPushButton* delete_button() const { return delete_; }
    QPushButton* open_folder_button() const { return open_folder_; }
    QPushButton* reload_button() const { return reload_; }
    QPushButton* close_button() const { return close_; }

private:
    QWidget* build_table();
    QWidget* build_buttons();
    void _update_buttons();
    void on_delete();
    void on_open_folder();
    QString first_selected_path(QString* label) const;

    platform::Context ctx_;
    QTreeWidget* table_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* open_folder_ = nullptr;
    QPushButton* reload_ = nullptr;
    QPushButton* close_ = nullptr;
};

// Opens a new manager owned by `parent_window` and returns once it is filled; the window
// stays open and deletes itself when closed.
TrustedKeysWindow* open_trusted_keys_manager(platform::Context& ctx,
                                             QWidget* parent_window = nullptr);

}  // namespace kessvane::keys
