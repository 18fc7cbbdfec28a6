#include "shell/drop_summary.h"

#include <QDir>

namespace kessvane::shell {

namespace {

// A box holds a few lines per file; past this many files a list ends with a count instead.
constexpr qsizetype LISTED_PER_KIND = 30;

// A path in the system's own spelling; a refused address that names no local file (never an
// absolute path) stays as it came.
QString line(const QString& path, const QString& what) {
    const QString shown = QDir::isAbsolutePath(path) ? QDir::toNativeSeparators(path) : path;
    return QStringLiteral("・%1 \u2014 %2").arg(shown, what);
}

QString boxes_of(const std::vector<platform::HeldBox>& boxes, platform::HeldBox::Kind kind) {
    QStringList lines;
    for (const platform::HeldBox& b : boxes) {
        if (b.kind == kind) lines << platform::box_line(b.title, b.text);
    }
    return lines.join(QStringLiteral(" / "));
}

void list(QString& text, const QString& heading, const QStringList& lines) {
    if (lines.isEmpty()) return;
    text += QStringLiteral("\n\n") + heading;
    for (const QString& l : lines.first(std::min(lines.size(), LISTED_PER_KIND))) {
        text += u'\n' + l;
    }
    if (lines.size() > LISTED_PER_KIND) {
        text += QStringLiteral("\n…ほか %1 件").arg(lines.size() - LISTED_PER_KIND);
    }
}

}  // namespace

void DropSummary::refused(const platform::WalkNote& note) {
    failed_ << line(note.path, note.reason);
}

void DropSummary::add(const QString& path, const std::vector<platform::HeldBox>& boxes) {
    const QString errors = boxes_of(boxes, platform::HeldBox::Kind::Error);
    const QString warnings = boxes_of(boxes, platform::HeldBox::Kind::Warning);
    const QString done = boxes_of(boxes, platform::HeldBox::Kind::Info);
    if (!errors.isEmpty()) {
        failed_ << line(path, errors);
    } else if (done.isEmpty() && !warnings.isEmpty()) {
        // A command that ended in a warning alone did not do its work (a cancelled question).
        failed_ << line(path, warnings);
    } else {
        QString what = done.isEmpty() ? QStringLiteral("完了") : done;
        if (!warnings.isEmpty()) what += QStringLiteral("（%1）").arg(warnings);
        succeeded_ << line(path, what);
    }
}

void DropSummary::failed(const QString& path, const QString& reason) {
    failed_ << line(path, reason);
}

void DropSummary::not_reached(const QStringList& paths) {
    for (const QString& p : paths)
        failed_ << line(p, QStringLiteral("キャンセルしたため処理していません"));
}

QString DropSummary::text() const {
    // An empty drop, or folders with no file in them.
    if (succeeded_.isEmpty() && failed_.isEmpty())
        return QStringLiteral("処理するファイルがありません。");
    QString text =
        QStringLiteral("成功 %1 件、失敗 %2 件").arg(succeeded_.size()).arg(failed_.size());
    list(text, QStringLiteral("成功:"), succeeded_);
    list(text, QStringLiteral("失敗:"), failed_);
    return text;
}

}  // namespace kessvane::shell
