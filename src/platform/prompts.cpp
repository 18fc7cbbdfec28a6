/*
 * Routes outcomes to the info, warning and error boxes, and flattens box texts into single lines.
 */
#include "platform/prompts.h"

namespace kessvane::platform {

void Prompts::show_results(QWidget* owner, const ResultList& results) {
    if (results.all_done) {
        info(owner, results.title, results.text);
    } else {
        warning(owner, results.title, results.text);
    }
}

void show_report(Prompts& prompts, QWidget* owner, const Report& report) {
    // An error does not hold back the warnings and finished items that follow it.
    if (report.error) prompts.error(owner, report.error->title, report.error->text);
    for (const BoxText& b : report.warnings) prompts.warning(owner, b.title, b.text);
    for (const BoxText& b : report.done) prompts.info(owner, b.title, b.text);
}

QString one_line(const QString& text) {
    QStringList parts = text.split(u'\n');
    for (QString& p : parts) p = p.trimmed();
    // A null QString equals an empty one, so blank lines go: "A\n\n B" gives "A B".
    parts.removeAll(QString());
    return parts.join(u' ');
}

QString box_line(const QString& title, const QString& text) {
    return title + QStringLiteral(": ") + one_line(text);
}

}  // namespace kessvane::platform
