#pragma once
// Steps of QtPrompts, declared here for their tests.

#include <QMessageBox>
#include <QString>
#include <memory>

#include "platform/prompts.h"

class QWidget;

namespace kessvane::ui {

// The message box QtPrompts shows, built but not shown. Its text is always plain: a file
// name or a message from a file must never be read as markup.
std::unique_ptr<QMessageBox> make_message_box(QWidget* owner, QMessageBox::Icon icon,
                                              const QString& title, const QString& text);
// The yes/no question, with `default_answer` on Enter.
std::unique_ptr<QMessageBox> make_question_box(QWidget* owner, const QString& title,
                                               const QString& text,
                                               platform::DefaultAnswer default_answer);

// The width a dialog needs for `title` to show whole in its title bar, beside the window
// manager's icon and buttons.
int width_for_title(const QWidget& dialog, const QString& title);

// Where a save dialog starts: the suggested name in the folder last used, unless it names a
// folder of its own.
QString save_start_path(const QString& last_folder, const QString& suggested_name);

}  // namespace kessvane::ui
