#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "platform/file_identity.h"
#include "platform/folder_walk.h"

namespace kessvane::platform {

// A regular file opened for reading. Anything else (a directory, a FIFO, a device) is
// refused before it is opened, so that reading a name someone else chose can neither block
// nor read without end. The folder that holds the name is held open with it, so that what is
// written beside the file (AtomicFile's `beside`) lands in that very folder.
class InputFile {
public:
    // A file the user named: a link at the name is followed. Throws Error naming the path and
    // the reason.
    explicit InputFile(const QString& path);
    // A file a walk found. One found inside a folder (Links::NoFollow) is reached from the root
    // without following any link, opened without following one at its name, and must be the
    // file the walk found; otherwise ReplacedSinceWalkError says what stands there now. A
    // named one (Links::Follow) is opened as InputFile(path).
    explicit InputFile(const WalkedFile& walked);
    // The file at `path`, which names a file in the folder `beside` was opened in: opened in that
    // very folder, a link at the name not followed (a container already beside a walked file).
    InputFile(const InputFile& beside, const QString& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    qint64 size() const { return size_; }
    // Up to `max` bytes; 0 at the end. Throws Error on a read failure.
    qint64 read(char* into, qint64 max);
    // Exactly `count` bytes at `offset`; false when the file holds fewer.
    bool read_at(qint64 offset, char* into, qint64 count);
    void seek(qint64 offset);
    // Closes the file itself; its path, identity and folder stay. Windows refuses to replace
    // a name while any handle to that file is open, so whoever replaces the file it read
    // closes it first. Reading after this throws.
    void close();
    const QString& path() const { return path_; }
    // The permission bits of the file.
    unsigned mode() const { return mode_; }
    // The bytes this user may still write on the device that holds the file's folder; nothing
    // where the system does not say.
    std::optional<qint64> room_beside() const;
    // The file this reads, as it was when it was opened: what a later removal of
    // the source must find again.
    const FileIdentity& identity() const { return identity_; }

private:
    void open(const QString& path, const WalkedFile* walked, const InputFile* beside = nullptr);

    friend class AtomicFile;  // copies from the open file straight, and writes beside it
    struct Native;            // the open file, as this system holds it
    QString path_;
    std::unique_ptr<Native> native_;
    qint64 size_ = 0;
    unsigned mode_ = 0;
    FileIdentity identity_;
};

// True when `path` names a regular file (symbolic links followed).
bool is_regular_file(const QString& path);

// The error text for a path that is no regular file.
QString not_regular_file_text(const QString& path);

}  // namespace kessvane::platform
