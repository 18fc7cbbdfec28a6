#include "platform/folder_walk.h"

#include <QDir>
#include <QFileInfo>

namespace kessvane::platform {

namespace {

const QDir::Filters EVERY_ENTRY =
    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

const QString NOT_REGULAR = QStringLiteral("通常のファイルではありません");

void add_file(const QString& path, Links links, FolderWalk& walk) {
    if (const auto identity = identity_of(path, links)) {
        walk.files.push_back({path, *identity, links});
    } else {
        // Gone or replaced between the listing and this look: it is no file to work on.
        walk.unreadable.push_back({path, QStringLiteral("見つかりません")});
    }
}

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
            add_file(path, Links::NoFollow, walk);
        } else {
            walk.skipped.push_back({path, NOT_REGULAR});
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
            add_file(path, Links::Follow, walk);
        } else if (info.exists()) {
            walk.skipped.push_back({path, NOT_REGULAR});
        } else {
            walk.unreadable.push_back({path, QStringLiteral("見つかりません")});
        }
    }
    return walk;
}

std::optional<QString> changed_since_walk(const WalkedFile& file) {
    const std::optional<FileIdentity> now = identity_of(file.path, file.links);
    if (now && now->same_file(file.seen)) return std::nullopt;
    const QFileInfo info(file.path);
    if (file.links == Links::NoFollow && info.isSymbolicLink()) {
        return QStringLiteral(
            "一覧にした後でシンボリックリンクに置き換えられたため、処理していません");
    }
    if (!info.exists()) return std::nullopt;
    return QStringLiteral("一覧にした後で別のファイルに置き換えられたため、処理していません");
}

}  // namespace kessvane::platform
