#pragma once

// A folder reached from the root one name at a time, never through a symbolic link: the way
// the units that must not be led out of a tree (checked removal, opening a walked file, writing
// beside it) find the folder that holds a name. POSIX only; nothing outside platform/ includes
// this.

#ifndef _WIN32

#include <fcntl.h>

#include <QByteArray>
#include <QString>
#include <utility>

namespace kessvane::platform {

// An open descriptor, closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// How a folder is opened only to find names in it: no read permission needed where the system
// can do without.
#if defined(O_PATH)
constexpr int FOLDER_ACCESS = O_PATH;
#elif defined(O_SEARCH)
constexpr int FOLDER_ACCESS = O_SEARCH;
#else
constexpr int FOLDER_ACCESS = O_RDONLY;
#endif

// The folder holding `path` (made absolute, not resolved) and the last name of the path. When
// `folder` is not ok, `error` is the errno of the step that failed: ENOTDIR or ELOOP where a
// link or a file stands on the way.
struct FolderOfPath {
    Descriptor folder;
    QByteArray name;
    int error = 0;
};
FolderOfPath open_folder_of(const QString& path);

}  // namespace kessvane::platform

#endif
