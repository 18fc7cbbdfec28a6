#include "platform/folder_walk.h"

#include <QDir>
#include <QFileInfo>

namespace kessvane::platform {

namespace {

const QDir::Filters EVERY_ENTRY =
    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

void walk_folder(const QString& folder, FolderWalk& walk) {
    const QFileInfo info(folder);
    // Listing an unreadable folder yields nothing at all; say so instead of passing it by.
    if (!info.isReadable() || !info.isExecutable()) {
        walk.unreadable.push_back({folder, QStringLiteral("フォルダを読み込めません")});
        return;
    }
    const QFileInfoList entries = QDir(folder).entryInfoList(EVERY_ENTRY, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isSymbolicLink()) {
            walk.skipped.push_back({path, QStringLiteral("シンボリックリンクはたどりません")});
        } else if (entry.isDir()) {
            walk_folder(path, walk);
        } else if (entry.isFile()) {
            walk.files.append(path);
        } else {
            walk.skipped.push_back({path, QStringLiteral("通常のファイルではありません")});
        }
    }
}

}  // namespace

FolderWalk walk_paths(const QStringList& paths) {
    FolderWalk walk;
    for (const QString& named : paths) {
        const QFileInfo info(named);
        const QString path = info.absoluteFilePath();
        if (info.isDir()) {
            walk_folder(path, walk);
        } else if (info.isFile()) {
            walk.files.append(path);
        } else if (info.exists()) {
            walk.skipped.push_back({path, QStringLiteral("通常のファイルではありません")});
        } else {
            walk.unreadable.push_back({path, QStringLiteral("見つかりません")});
        }
    }
    return walk;
}

}  // namespace kessvane::platform
