/*
 * Shows messages and questions as modal Qt dialogs and turns each outcome into a plain value.
 * Message boxes and file dialogs go through Qt's static functions, while the text prompt and the
 * list choice build their own QInputDialog, which lets them set the echo mode or read the chosen
 * row. Each call returns only once its dialog has closed, and nothing is carried over to the next
 * call.
 */
#include "qt_prompts.h"

#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace kessvane {

void QtPrompts::info(QWidget* owner, const QString& title, const QString& text) {
    QMessageBox::information(owner, title, text);
}

void QtPrompts::warning(QWidget* owner, const QString& title, const QString& text) {
    QMessageBox::warning(owner, title, text);
}

void QtPrompts::error(QWidget* owner, const QString& title, const QString& text) {
    QMessageBox::critical(owner, title, text);
}

bool QtPrompts::ask_yes_no(QWidget* owner, const QString& title, const QString& text) {
    // Escape or closing the box counts as No, the box's only other button.
    return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString QtPrompts::open_file(QWidget* owner, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(owner, title, QString(), filter);
}

QString QtPrompts::save_file(QWidget* owner, const QString& title, const QString& filter,
                             const QString& suggested_name) {
    // Qt's starting-path argument carries the suggested name, which the dialog then offers for
    // editing.
    return QFileDialog::getSaveFileName(owner, title, suggested_name, filter);
}

QString QtPrompts::choose_folder(QWidget* owner, const QString& title) {
    return QFileDialog::getExistingDirectory(owner, title);
}

std::optional<QString> QtPrompts::ask_text(QWidget* owner, const QString& title,
                                           const QString& label, QChar mask) {
    QInputDialog dialog(owner);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::TextInput);
    if (!mask.isNull()) {
        dialog.setTextEchoMode(QLineEdit::Password);
        // The caller's mask character, whatever the style and font would choose.
        dialog.setStyleSheet(
            QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(mask.unicode()));
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

std::optional<int> QtPrompts::choose_item(QWidget* owner, const QString& title,
                                          const QString& label, const QStringList& items) {
    QInputDialog dialog(owner);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setComboBoxItems(items);
    // Not editable, so the user cannot type a text that matches no item.
    dialog.setComboBoxEditable(false);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Two entries may read alike ("a.pem" and "a.PEM"): answer the position, not the text.
    auto* combo = dialog.findChild<QComboBox*>();
    if (combo) return combo->currentIndex();
    // Without a combo box only the text is left, and the first equal entry wins: in "a", "b", "a"
    // the third row would answer 0.
    return static_cast<int>(items.indexOf(dialog.textValue()));
}

}  // namespace kessvane
