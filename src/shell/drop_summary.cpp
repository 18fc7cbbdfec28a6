#include "shell/drop_summary.h"

#include <QDir>
#include <QStringList>
#include <algorithm>

#include "platform/prompts.h"

namespace kessvane::shell {

namespace {

// A box holds a few lines per file; past this many files a list ends with a count instead.
constexpr qsizetype LISTED_PER_KIND = 30;

// A path in the system's own spelling; a refused address that names no local file (never an
// absolute path) stays as it came.
QString shown_path(const QString& path) {
    return QDir::isAbsolutePath(path) ? QDir::toNativeSeparators(path) : path;
}

QString line(const QString& path, const QString& what) {
    return QStringLiteral("・%1 \u2014 %2").arg(shown_path(path), what);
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

QString drop_summary_text(const platform::BatchSummary& summary) {
    QStringList succeeded;
    QStringList failed;
    for (const platform::OutcomeLine& l : summary.lines()) {
        if (l.outcome.kind == platform::FileOutcome::Kind::Done) {
            succeeded << line(l.path,
                              l.outcome.text.isEmpty() ? QStringLiteral("完了") : l.outcome.text);
        } else {
            failed << line(l.path, l.outcome.text);
        }
    }
    for (const QString& p : summary.not_reached())
        failed << line(p, QStringLiteral("キャンセルしたため処理していません"));
    // An empty drop, or folders with no file in them.
    if (succeeded.isEmpty() && failed.isEmpty())
        return QStringLiteral("処理するファイルがありません。");
    QString text =
        QStringLiteral("成功 %1 件、失敗 %2 件").arg(succeeded.size()).arg(failed.size());
    list(text, QStringLiteral("成功:"), succeeded);
    list(text, QStringLiteral("失敗:"), failed);
    return text;
}

platform::ResultList drop_results(const platform::BatchSummary& summary) {
    platform::ResultList results;
    results.all_done = summary.all_done();
    results.title = results.all_done ? QStringLiteral("完了") : QStringLiteral("処理結果");
    results.text = drop_summary_text(summary);
    int failures = 0;
    for (const platform::OutcomeLine& l : summary.lines()) {
        const bool failed = l.outcome.kind != platform::FileOutcome::Kind::Done;
        failures += failed ? 1 : 0;
        results.lines.push_back(
            {shown_path(l.path),
             !failed && l.outcome.text.isEmpty() ? QStringLiteral("完了") : l.outcome.text,
             failed});
    }
    for (const QString& p : summary.not_reached()) {
        ++failures;
        results.lines.push_back(
            {shown_path(p), QStringLiteral("キャンセルしたため処理していません"), true});
    }
    results.heading = results.lines.empty()
                          ? results.text
                          : QStringLiteral("成功 %1 件、失敗 %2 件")
                                .arg(static_cast<qsizetype>(results.lines.size()) - failures)
                                .arg(failures);
    // The failures are what needs reading: they come first, each kind in the order of the run.
    std::stable_partition(results.lines.begin(), results.lines.end(),
                          [](const platform::ResultLine& l) { return l.failed; });
    return results;
}

void show_drop_summary(platform::Context& ctx, const platform::BatchSummary& summary) {
    ctx.prompts.show_results(ctx.owner, drop_results(summary));
}

}  // namespace kessvane::shell
