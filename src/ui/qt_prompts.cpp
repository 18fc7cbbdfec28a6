/*
 * Asks the user through modal dialogs and turns each outcome into a plain value: a path, a text, a
 * position or a yes/no. Every call blocks in a nested event loop until the dialog closes.
 * Cancelling gives an empty path from the file and folder pickers, and nullopt from the text and
 * list prompts. The one state kept between calls is last_folder_, which the three pickers use as
 * their starting point and update after a real choice.
 */
#include "ui/qt_prompts.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "ui/qt_prompts_internal.h"
#include "ui/results_dialog.h"

namespace kessvane::ui {

namespace {

// The window manager's icon, buttons and margins beside a title; generous rather than exact.
constexpr int TITLE_BAR_EXTRA = 160;

constexpr auto FILE_DIALOG_OPTIONS = QFileDialog::DontUseNativeDialog;

void show_box(QWidget* owner, QMessageBox::Icon icon, const QString& title, const QString& text) {
    // The temporary unique_ptr lives to the end of the statement, so the box is destroyed only
    // after exec() has returned.
    make_message_box(owner, icon, title, text)->exec();
}

}  // namespace

std::unique_ptr<QMessageBox> make_message_box(QWidget* owner, QMessageBox::Icon icon,
                                              const QString& title, const QString& text) {
    auto box = std::make_unique<QMessageBox>(icon, title, text, QMessageBox::Ok, owner);
    box->setTextFormat(Qt::PlainText);
    return box;
}

std::unique_ptr<QMessageBox> make_question_box(QWidget* owner, const QString& title,
                                               const QString& text,
                                               platform::DefaultAnswer default_answer) {
    auto box = make_message_box(owner, QMessageBox::Question, title, text);
    // Replaces the single Ok button from make_message_box(). This has to come before the default
    // and escape buttons are chosen, because QMessageBox ignores a standard button it does not
    // contain.
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(default_answer == platform::DefaultAnswer::No ? QMessageBox::No
                                                                        : QMessageBox::Yes);
    // Closing the box (Escape, the title bar) means no.
    box->setEscapeButton(QMessageBox::No);
    return box;
}

// Measures the title in a bold copy of the dialog's font and adds the fixed allowance: a title 300
// pixels wide gives 460.
int width_for_title(const QWidget& dialog, const QString& title) {
    QFont font = dialog.font();
    font.setBold(true);  // title bars often are; a little too wide is harmless
    return QFontMetrics(font).horizontalAdvance(title) + TITLE_BAR_EXTRA;
}

// With last folder "/data/out", the name "a.bin" becomes "/data/out/a.bin", while "/tmp/a.bin" is
// kept as it is. Before a folder has been remembered, the name is returned unchanged.
QString save_start_path(const QString& last_folder, const QString& suggested_name) {
    if (last_folder.isEmpty() || QFileInfo(suggested_name).isAbsolute()) return suggested_name;
    return QDir(last_folder).filePath(suggested_name);
}

void QtPrompts::info(QWidget* owner, const QString& title, const QString& text) {
    show_box(owner, QMessageBox::Information, title, text);
}

void QtPrompts::warning(QWidget* owner, const QString& title, const QString& text) {
    show_box(owner, QMessageBox::Warning, title, text);
}

void QtPrompts::error(QWidget* owner, const QString& title, const QString& text) {
    show_box(owner, QMessageBox::Critical, title, text);
}

bool QtPrompts::ask_yes_no(QWidget* owner, const QString& title, const QString& text,
                           platform::DefaultAnswer default_answer) {
    return make_question_box(owner, title, text, default_answer)->exec() == QMessageBox::Yes;
}

// Passes the picker's answer through and notes its folder on the way: "/data/in/a.txt" sets
// last_folder_ to "/data/in". A cancelled dialog gives an empty path, which must not wipe the
// remembered folder.
QString QtPrompts::remember_file_folder(const QString& chosen_file) {
    if (!chosen_file.isEmpty()) last_folder_ = QFileInfo(chosen_file).absolutePath();
    return chosen_file;
}

QString QtPrompts::open_file(QWidget* owner, const QString& title, const QString& filter) {
    return remember_file_folder(QFileDialog::getOpenFileName(owner, title, last_folder_, filter,
                                                             nullptr, FILE_DIALOG_OPTIONS));
}

QString QtPrompts::save_file(QWidget* owner, const QString& title, const QString& filter,
                             const QString& suggested_name) {
    return remember_file_folder(
        QFileDialog::getSaveFileName(owner, title, save_start_path(last_folder_, suggested_name),
                                     filter, nullptr, FILE_DIALOG_OPTIONS));
}

QString QtPrompts::choose_folder(QWidget* owner, const QString& title) {
    const QString folder = QFileDialog::getExistingDirectory(
        owner, title, last_folder_, FILE_DIALOG_OPTIONS | QFileDialog::ShowDirsOnly);
    // The chosen folder itself is remembered; going through remember_file_folder() would store its
    // parent instead.
    if (!folder.isEmpty()) last_folder_ = folder;
    return folder;
}

std::optional<QString> QtPrompts::ask_text(QWidget* owner, const QString& title,
                                           const QString& label, QChar mask) {
    QInputDialog dialog(owner);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::TextInput);
    // The dialog's layout sets its minimum size from its contents, so the width goes on the
    // entry: a narrow prompt would cut its own title.
    if (auto* entry = dialog.findChild<QLineEdit*>())
        entry->setMinimumWidth(width_for_title(dialog, title));
    // A null mask leaves the typed text visible.
    if (!mask.isNull()) {
        dialog.setTextEchoMode(QLineEdit::Password);
        // The caller's mask character, whatever the style and font would choose.
        dialog.setStyleSheet(
            QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(mask.unicode()));
    }
    // Callers can tell a cancelled prompt (nullopt) from an accepted empty entry (an empty
    // string).
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

std::optional<int> QtPrompts::choose_item(QWidget* owner, const QString& title,
                                          const QString& label, const QStringList& items) {
    QInputDialog dialog(owner);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Two entries may read alike ("a.pem" and "a.PEM"): answer the position, not the text.
    auto* combo = dialog.findChild<QComboBox*>();
    if (combo) return combo->currentIndex();
    // Matching by text finds the first equal entry, so picking the second of two identical items
    // would answer 0; hence the combo box's own index is preferred above.
    return static_cast<int>(items.indexOf(dialog.textValue()));
}

void QtPrompts::show_results(QWidget* owner, const platform::ResultList& results) {
    // The dialog is on the stack although it has a parent: it is destroyed on return and does not
    // pile up among the owner's children.
    ResultsDialog dialog(results, owner);
    dialog.exec();
}

}  // namespace kessvane::ui
