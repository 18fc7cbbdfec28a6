/*
 * Holds an exclusive lock from constructor to destructor, with LockFileEx on Windows and flock
 * elsewhere. The lock file is created if missing and left in place afterwards.
 */
#include "platform/file_lock.h"

#include "platform/errors.h"
#include "platform/native_file_internal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <QFile>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kessvane::platform {

#ifdef _WIN32

FileLock::FileLock(const QString& path) {
    const std::wstring name = windows_path(path);
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw FileError(file_error_text(path, GetLastError()));
    OVERLAPPED at{};
    // Without a fail-immediately flag this call waits for the holder. The locked range is one byte
    // at offset 0, and the destructor must unlock the same range.
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
        const DWORD error = GetLastError();
        CloseHandle(h);
        throw FileError(file_error_text(path, error));
    }
    handle_ = h;
}

FileLock::~FileLock() {
    OVERLAPPED at{};
    UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &at);
    CloseHandle(static_cast<HANDLE>(handle_));
}

#else

FileLock::FileLock(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // Close-on-exec keeps a program started meanwhile from inheriting the descriptor and with it
    // the lock.
    fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw FileError(file_error_text(path, errno));
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // The destructor does not run when a constructor throws, so the descriptor is closed here,
        // after saving errno, which close() may change.
        const int error = errno;
        ::close(fd_);
        throw FileError(file_error_text(path, error));
    }
}

FileLock::~FileLock() {
    // Closing the descriptor lets the lock go.
    ::close(fd_);
}

#endif

}  // namespace kessvane::platform
