#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "platform/file_identity.h"

namespace kessvane::platform {

// A path the walk passed over or could not enter, with the reason for the user.
struct WalkNote {
    QString path;
    QString reason;
};

// A regular file the walk found, and which file it was then.
struct WalkedFile {
    QString path;
    FileIdentity seen;
    // Follow for a path the user named (taken as it is), NoFollow for one found in a folder.
    Links links = Links::NoFollow;
};

// What a walk over the paths a user named found: the regular files to work on one by one,
// in name order folder by folder, and every path left out.
struct FolderWalk {
    std::vector<WalkedFile> files;
    std::vector<WalkNote> skipped;     // symbolic links and special files inside a folder
    std::vector<WalkNote> unreadable;  // paths that are missing or folders that cannot be listed
};

// What a walk reports, in the order it finds it: each folder below a named folder as it is
// entered (before what it holds), each file, each path passed over or not entered. A member
// left empty is not told.
struct WalkVisitor {
    std::function<void(const QString& folder)> folder;
    std::function<void(const WalkedFile& file)> file;
    std::function<void(const WalkNote& note)> skipped;
    std::function<void(const WalkNote& note)> unreadable;
};
void walk_paths(const QStringList& paths, const WalkVisitor& visit);

// Takes each named file as it is and walks each named folder with everything below it. Inside a
// folder, symbolic links are never followed (neither to files nor to folders), so a walk stays
// in the tree it was given and ends even where links form a loop. Names go to the system
// through Qt, so folders named in any script work under any locale.
FolderWalk walk_paths(const QStringList& paths);

// Why `file` is no longer the file the walk found (a symbolic link or another file has taken
// its name, or a named link leads elsewhere), for the user; nothing while it still is, also when
// its contents have changed, and when it has gone (the work on it says so). Called right before the
// work on each file, so that a tree changed during a long run is not worked on where it now leads.
std::optional<QString> changed_since_walk(const WalkedFile& file);

// What now stands where a walk found a file, for the reason it is passed over.
enum class WalkChange {
    Link,        // a symbolic link at its name
    OtherFile,   // another file (or something that is no file) at its name
    FolderLink,  // a link or a file in place of a folder on the way to it
};
QString walk_change_text(WalkChange change);

}  // namespace kessvane::platform
