#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace kessvane::platform {

// Which file a name led to at one moment, and in what state: the file system's own number for
// it, its size, its number of names, and the two times that any write and any change of its
// links or permissions move on. Two looks at the same untouched file give equal identities; a
// file put in its place, or the same file written to or given another name since, gives a
// different one. (The link count is there because the times may be too coarse to show a link
// made in the same instant.)
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified_ns = 0;  // last write of the contents
    qint64 changed_ns = 0;   // last change of the contents, the links or the permissions
    quint64 links = 0;       // hard links: names of the file

    bool operator==(const FileIdentity&) const = default;
    // The same file, whatever has been done to it since.
    bool same_file(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};

// Whether a symbolic link at the name itself is followed.
enum class Links { Follow, NoFollow };

// The regular file that `path` names now; nothing when it names none (with NoFollow, a
// symbolic link is none).
std::optional<FileIdentity> identity_of(const QString& path, Links links = Links::Follow);

}  // namespace kessvane::platform
