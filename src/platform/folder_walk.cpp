#include "platform/folder_walk.h"

#include <QDir>
#include <QFileInfo>

namespace kessvane::platform {

namespace {

const QDir::Filters EVERY_ENTRY =
    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

const QString NOT_REGULAR = QStringLiteral("通常のファイルではありません");

void tell(const std::function<void(const WalkNote&)>& to, const QString& path,
          const QString& reason) {
    if (to) to({path, reason});
}

void add_file(const QString& path, Links links, const WalkVisitor& visit) {
    if (const auto identity = identity_of(path, links)) {
        if (visit.file) visit.file({path, *identity, links});
    } else {
        // Gone or replaced between the listing and this look: it is no file to work on.
        tell(visit.unreadable, path, QStringLiteral("見つかりません"));
    }
}

void walk_folder(const QString& folder, const WalkVisitor& visit) {
    const QFileInfo info(folder);
    // Listing an unreadable folder yields nothing at all; say so instead of passing it by.
    if (!info.isReadable() || !info.isExecutable()) {
        tell(visit.unreadable, folder, QStringLiteral("フォルダを読み込めません"));
        return;
    }
    const QFileInfoList entries = QDir(folder).entryInfoList(EVERY_ENTRY, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isSymbolicLink()) {
            tell(visit.skipped, path, QStringLiteral("シンボリックリンクはたどりません"));
        } else if (entry.isDir()) {
            if (visit.folder) visit.folder(path);
            walk_folder(path, visit);
        } else if (entry.isFile()) {
            add_file(path, Links::NoFollow, visit);
        } else {
            tell(visit.skipped, path, NOT_REGULAR);
        }
    }
}

}  // namespace

void walk_paths(const QStringList& paths, const WalkVisitor& visit) {
    for (const QString& named : paths) {
        const QFileInfo info(named);
        const QString path = info.absoluteFilePath();
        if (info.isDir()) {
            // The folder the user named, links on the way to it resolved once, now: below it
            // nothing is ever followed, so every file found is reached from the root without a
            // link (as its opening and its removal reach it).
            const QString canonical = info.canonicalFilePath();
            walk_folder(canonical.isEmpty() ? path : canonical, visit);
        } else if (info.isFile()) {
            add_file(path, Links::Follow, visit);
        } else if (info.exists()) {
            tell(visit.skipped, path, NOT_REGULAR);
        } else {
            tell(visit.unreadable, path, QStringLiteral("見つかりません"));
        }
    }
}

FolderWalk walk_paths(const QStringList& paths) {
    FolderWalk walk;
    walk_paths(paths, {{},
                       [&](const WalkedFile& file) { walk.files.push_back(file); },
                       [&](const WalkNote& note) { walk.skipped.push_back(note); },
                       [&](const WalkNote& note) { walk.unreadable.push_back(note); }});
    return walk;
}

std::optional<QString> changed_since_walk(const WalkedFile& file) {
    const std::optional<FileIdentity> now = identity_of(file.path, file.links);
    if (now && now->same_file(file.seen)) return std::nullopt;
    const QFileInfo info(file.path);
    if (file.links == Links::NoFollow && info.isSymbolicLink()) {
        return walk_change_text(WalkChange::Link);
    }
    if (!info.exists()) return std::nullopt;
    return walk_change_text(WalkChange::OtherFile);
}

QString walk_change_text(WalkChange change) {
    switch (change) {
        case WalkChange::Link:
            return QStringLiteral(
                "一覧にした後でシンボリックリンクに置き換えられたため、処理していません");
        case WalkChange::FolderLink:
            return QStringLiteral(
                "一覧にした後でフォルダがシンボリックリンクに置き換えられたため、処理していません");
        case WalkChange::OtherFile:
            break;
    }
    return QStringLiteral("一覧にした後で別のファイルに置き換えられたため、処理していません");
}

}  // namespace kessvane::platform
