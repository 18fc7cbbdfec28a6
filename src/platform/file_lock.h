#pragma once

#include <QString>

namespace kessvane::platform {

// An exclusive advisory lock on the file at `path` (created owner-only when missing), held for
// the object's life: a second holder, in this process or another, waits in the constructor
// until the first lets go. It guards a read-modify-write of a small data file that is itself
// replaced by a rename, so the lock lives in a file of its own beside it. A symbolic link at
// `path` is refused, never followed. Throws FileError when the lock file cannot be opened.
class FileLock {
public:
    explicit FileLock(const QString& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace kessvane::platform
