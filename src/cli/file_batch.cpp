#include "cli/file_batch.h"

#include <QDir>
#include <QFileInfo>
#include <iostream>

#include "cli/cli_command.h"
#include "cli/cli_session.h"
#include "platform/terminal_text.h"

namespace kessvane::cli {

int finish_recursive(const app::BatchRun& batch, int status) {
    using Kind = app::FileOutcome::Kind;
    const app::BatchSummary& summary = batch.summary();
    // The names were found in the folders, and the reasons may quote them: nothing of either
    // may act on the terminal.
    const auto line = [](const QString& text) {
        std::cout << platform::printable_for_terminal(text).toStdString() << '\n';
    };
    const auto notes = [&](const QString& label, Kind kind) {
        for (const app::OutcomeLine& l : summary.of_kind(kind)) {
            line(QStringLiteral("  %1: %2: %3")
                     .arg(label, QDir::toNativeSeparators(l.path), l.outcome.text));
        }
    };
    line(QStringLiteral("まとめ: 処理 %1 件、スキップ %2 件、失敗 %3 件")
             .arg(summary.count(Kind::Done))
             .arg(summary.unwanted_count() + summary.count(Kind::Skipped))
             .arg(summary.count(Kind::Failed)));
    if (summary.unwanted_count() > 0) {
        line(QStringLiteral("  スキップ: %1 (%2 件)")
                 .arg(summary.unwanted_reason())
                 .arg(summary.unwanted_count()));
    }
    notes(QStringLiteral("スキップ"), Kind::Skipped);
    notes(QStringLiteral("失敗"), Kind::Failed);
    std::cout.flush();
    // A folder that could not be listed is a failure of its own kind.
    return batch.unlisted() > 0 ? combined_status(status, EXIT_FAILED) : status;
}

bool all_paths_exist(const QStringList& paths) {
    bool ok = true;
    for (const QString& p : paths) {
        const QFileInfo info(p);
        if (!info.isFile() && !info.isDir()) {
            cli_error(QStringLiteral("%1: ファイルまたはフォルダが見つかりません")
                          .arg(QDir::toNativeSeparators(p)));
            ok = false;
        }
    }
    return ok;
}

}  // namespace kessvane::cli
