/*
 * Queues info, warning and error boxes in held_, in call order, and passes each question or dialog
 * straight to shown_, returning its answer unchanged. A run thus still gets its answers while its
 * messages wait for take(), which hands them over and leaves an empty list. shown_ is held by
 * reference, so it must outlive this object.
 */
#include "platform/held_prompts.h"

#include <QStringList>
#include <utility>

namespace kessvane::platform {

std::vector<HeldBox> HeldPrompts::take() {
    return std::exchange(held_, {});
}

void HeldPrompts::info(QWidget*, const QString& title, const QString& text) {
    held_.push_back({HeldBox::Kind::Info, title, text});
}

void HeldPrompts::warning(QWidget*, const QString& title, const QString& text) {
    held_.push_back({HeldBox::Kind::Warning, title, text});
}

void HeldPrompts::error(QWidget*, const QString& title, const QString& text) {
    held_.push_back({HeldBox::Kind::Error, title, text});
}

// Boxes already held are not shown first, so the user can meet this question before messages that
// came earlier.
bool HeldPrompts::ask_yes_no(QWidget* owner, const QString& title, const QString& text,
                             DefaultAnswer default_answer) {
    return shown_.ask_yes_no(owner, title, text, default_answer);
}

QString HeldPrompts::open_file(QWidget* owner, const QString& title, const QString& filter) {
    return shown_.open_file(owner, title, filter);
}

QString HeldPrompts::save_file(QWidget* owner, const QString& title, const QString& filter,
                               const QString& suggested_name) {
    return shown_.save_file(owner, title, filter, suggested_name);
}

QString HeldPrompts::choose_folder(QWidget* owner, const QString& title) {
    return shown_.choose_folder(owner, title);
}

std::optional<QString> HeldPrompts::ask_text(QWidget* owner, const QString& title,
                                             const QString& label, QChar mask) {
    return shown_.ask_text(owner, title, label, mask);
}

std::optional<int> HeldPrompts::choose_item(QWidget* owner, const QString& title,
                                            const QString& label, const QStringList& items) {
    return shown_.choose_item(owner, title, label, items);
}

// Lines are trimmed and empty ones dropped, so blank lines add no extra blanks: title "T" with
// text "A\n\n  B " gives "T: A B". An empty text leaves "T: ".
QString box_line(const QString& title, const QString& text) {
    QStringList parts = text.split(u'\n');
    for (QString& p : parts) p = p.trimmed();
    parts.removeAll(QString());
    return title + QStringLiteral(": ") + parts.join(u' ');
}

}  // namespace kessvane::platform
