#include "cli/file_batch.h"

#include <QDir>
#include <QFileInfo>
#include <iostream>

#include "cli/cli_command.h"
#include "cli/cli_session.h"
#include "platform/terminal_text.h"

namespace kessvane::cli {

FileBatch::FileBatch(const QStringList& files) {
    for (const QString& file : files) files_.push_back({file, {}, platform::Links::Follow});
}

FileBatch::FileBatch(const QStringList& named, const Wanted& wanted)
    : recursive_(true), unwanted_reason_(wanted.reason) {
    platform::FolderWalk walk = platform::walk_paths(named);
    for (platform::WalkedFile& file : walk.files) {
        if (wanted.accepts(file.path)) {
            files_.push_back(std::move(file));
        } else {
            ++unwanted_;
        }
    }
    skipped_ = std::move(walk.skipped);
    // A folder that cannot be listed may hold files the user meant: it counts as a failure.
    failed_ = std::move(walk.unreadable);
    unlisted_ = failed_.size();
}

bool FileBatch::skip_if_changed(const platform::WalkedFile& file) {
    if (!recursive_) return false;
    const std::optional<QString> why = platform::changed_since_walk(file);
    if (!why) return false;
    skipped_.push_back({file.path, *why});
    return true;
}

void FileBatch::failed(const QString& path, const QString& reason) {
    failed_.push_back({path, reason});
}

int FileBatch::finish(int status) const {
    if (!recursive_) return status;
    // The names were found in the folders, and the reasons may quote them: nothing of either
    // may act on the terminal.
    const auto line = [](const QString& text) {
        std::cout << platform::printable_for_terminal(text).toStdString() << '\n';
    };
    const auto note = [&](const QString& label, const platform::WalkNote& n) {
        line(QStringLiteral("  %1: %2: %3").arg(label, QDir::toNativeSeparators(n.path), n.reason));
    };
    line(QStringLiteral("まとめ: 処理 %1 件、スキップ %2 件、失敗 %3 件")
             .arg(processed_)
             .arg(unwanted_ + static_cast<int>(skipped_.size()))
             .arg(failed_.size()));
    if (unwanted_ > 0) {
        line(QStringLiteral("  スキップ: %1 (%2 件)").arg(unwanted_reason_).arg(unwanted_));
    }
    for (const platform::WalkNote& n : skipped_) note(QStringLiteral("スキップ"), n);
    for (const platform::WalkNote& n : failed_) note(QStringLiteral("失敗"), n);
    std::cout.flush();
    // A folder that could not be listed is a failure of its own kind.
    return unlisted_ > 0 ? combined_status(status, EXIT_FAILED) : status;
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
