#include "shell/drop_summary.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <optional>

#include "platform/prompts.h"

namespace kessvane::shell {

namespace {

// A box holds a few lines per file; past this many files a list ends with a count instead.
constexpr qsizetype LISTED_PER_KIND = 30;

// The deepest folder that holds every one of `paths` that is absolute (none: empty): the
// summary names it once, and each file below it.
QString common_folder(const QStringList& paths) {
    std::optional<QStringList> common;
    for (const QString& path : paths) {
        if (!QDir::isAbsolutePath(path)) continue;
        QStringList parts = QDir::cleanPath(path).split(u'/');
        parts.removeLast();
        if (!common) {
            common = parts;
            continue;
        }
        qsizetype n = 0;
        while (n < common->size() && n < parts.size() && (*common)[n] == parts[n]) ++n;
        *common = common->first(n);
    }
    // The root of the file system says nothing the full paths would not.
    if (!common || common->size() < 2) return {};
    return common->join(u'/');
}

// How paths are shown: below the common folder, in the system's own spelling; a refused address
// that names no local file (never an absolute path) stays as it came.
class PathWords {
public:
    explicit PathWords(const app::BatchSummary& summary) {
        QStringList paths = summary.not_reached();
        for (const app::OutcomeLine& l : summary.lines()) paths << l.path;
        folder_ = common_folder(paths);
        if (!folder_.isEmpty()) {
            // The folder's own spelling where a path starts: at the start or after a blank
            // or a colon, not inside a longer path that happens to hold it.
            prefix_ = QRegularExpression(
                QStringLiteral("(^|[\\s:])") +
                QRegularExpression::escape(QDir::toNativeSeparators(folder_) + QDir::separator()));
        }
    }

    const QString& folder() const { return folder_; }
    QString path(const QString& p) const {
        if (!QDir::isAbsolutePath(p)) return p;
        if (folder_.isEmpty()) return QDir::toNativeSeparators(p);
        return QDir::toNativeSeparators(QDir(folder_).relativeFilePath(p));
    }
    // A result that names files of the folder (the container written beside its source) names
    // them as the file column does.
    QString result(const QString& text) const {
        if (folder_.isEmpty()) return text;
        QString shown = text;
        return shown.replace(prefix_, QStringLiteral("\\1"));
    }
    // The counts, then the folder the paths are below.
    QString heading(const QString& counts) const {
        return folder_.isEmpty()
                   ? counts
                   : counts + QStringLiteral("\nフォルダ: ") + QDir::toNativeSeparators(folder_);
    }

private:
    QString folder_;
    QRegularExpression prefix_;
};

QString line(const PathWords& words, const QString& path, const QString& what) {
    return QStringLiteral("・%1 \u2014 %2").arg(words.path(path), words.result(what));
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

QString drop_summary_text(const app::BatchSummary& summary) {
    const PathWords words(summary);
    QStringList succeeded;
    QStringList failed;
    for (const app::OutcomeLine& l : summary.lines()) {
        if (l.outcome.kind == app::FileOutcome::Kind::Done) {
            succeeded << line(words, l.path,
                              l.outcome.text.isEmpty() ? QStringLiteral("完了") : l.outcome.text);
        } else {
            failed << line(words, l.path, l.outcome.text);
        }
    }
    for (const QString& p : summary.not_reached())
        failed << line(words, p, QStringLiteral("キャンセルしたため処理していません"));
    // An empty drop, or folders with no file in them.
    if (succeeded.isEmpty() && failed.isEmpty())
        return QStringLiteral("処理するファイルがありません。");
    QString text = words.heading(
        QStringLiteral("成功 %1 件、失敗 %2 件").arg(succeeded.size()).arg(failed.size()));
    list(text, QStringLiteral("成功:"), succeeded);
    list(text, QStringLiteral("失敗:"), failed);
    return text;
}

platform::ResultList drop_results(const app::BatchSummary& summary) {
    const PathWords words(summary);
    platform::ResultList results;
    results.all_done = summary.all_done();
    results.title = results.all_done ? QStringLiteral("完了") : QStringLiteral("処理結果");
    results.text = drop_summary_text(summary);
    int failures = 0;
    for (const app::OutcomeLine& l : summary.lines()) {
        const bool failed = l.outcome.kind != app::FileOutcome::Kind::Done;
        failures += failed ? 1 : 0;
        results.lines.push_back(
            {words.path(l.path),
             !failed && l.outcome.text.isEmpty() ? QStringLiteral("完了")
                                                 : words.result(l.outcome.text),
             failed});
    }
    for (const QString& p : summary.not_reached()) {
        ++failures;
        results.lines.push_back(
            {words.path(p), QStringLiteral("キャンセルしたため処理していません"), true});
    }
    results.heading = results.lines.empty()
                          ? results.text
                          : words.heading(QStringLiteral("成功 %1 件、失敗 %2 件")
                                              .arg(static_cast<qsizetype>(results.lines.size()) -
                                                   failures)
                                              .arg(failures));
    // The failures are what needs reading: they come first, each kind in the order of the run.
    std::stable_partition(results.lines.begin(), results.lines.end(),
                          [](const platform::ResultLine& l) { return l.failed; });
    return results;
}

void show_drop_summary(platform::Context& ctx, const app::BatchSummary& summary) {
    ctx.prompts.show_results(ctx.owner, drop_results(summary));
}

}  // namespace kessvane::shell
