#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace kessvane::platform {

// A path the walk passed over or could not enter, with the reason for the user.
struct WalkNote {
    QString path;
    QString reason;
};

// What a walk over the paths a user named found: the regular files to work on one by one,
// in name order folder by folder, and every path left out.
struct FolderWalk {
    QStringList files;
    std::vector<WalkNote> skipped;     // symbolic links and special files inside a folder
    std::vector<WalkNote> unreadable;  // paths that are missing or folders that cannot be listed
};

// Takes each named file as it is and walks each named folder with everything below it. Inside a
// folder, symbolic links are never followed (neither to files nor to folders), so a walk stays
// in the tree it was given and ends even where links form a loop. Names go to the system
// through Qt, so folders named in any script work under any locale.
FolderWalk walk_paths(const QStringList& paths);

}  // namespace kessvane::platform
