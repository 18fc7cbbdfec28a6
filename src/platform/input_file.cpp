/*
 * Opens a named regular file and reads it through one descriptor, either from the current position
 * or at a given offset. The constructor takes type, size, mode and identity from the open
 * descriptor, so the other methods can rely on a valid fd_. Failed system calls while reading or
 * seeking surface as FileError.
 */
#include "platform/input_file.h"

#ifdef _WIN32
#error "POSIX file descriptors only: no Windows implementation yet"
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/file_identity_internal.h"

namespace kessvane::platform {

bool is_regular_file(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString not_regular_file_text(const QString& path) {
    return QStringLiteral("%1: 通常のファイルではありません。").arg(QDir::toNativeSeparators(path));
}

InputFile::InputFile(const QString& path) : path_(path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) throw FileError(file_error_text(path, errno));
    if (!S_ISREG(st.st_mode)) throw FileError(not_regular_file_text(path));
    // Non-blocking, in case the name was swapped for a FIFO since: checked again below.
    fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) throw FileError(file_error_text(path, errno));
    // The destructor does not run when a constructor throws, so fd_ is closed by hand here. st is
    // filled anew: size, mode and identity below describe the file actually opened.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw FileError(not_regular_file_text(path));
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = st.st_size;
    mode_ = st.st_mode & 0777;
    identity_ = identity_of_stat(st);
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Short reads are gathered until `max` or the end: with 70 bytes left and max 100, one pass gets
// 70, the next 0, and 70 is returned.
qint64 InputFile::read(char* into, qint64 max) {
    qint64 got = 0;
    while (got < max) {
        const ssize_t n = ::read(fd_, into + got, static_cast<size_t>(max - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError(file_error_text(path_, errno));
        if (n == 0) break;
        got += n;
    }
    return got;
}

// pread leaves the position used by read() alone. On false, the bytes that did exist are already
// in `into`.
bool InputFile::read_at(qint64 offset, char* into, qint64 count) {
    qint64 got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd_, into + got, static_cast<size_t>(count - got), offset + got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError(file_error_text(path_, errno));
        if (n == 0) return false;
        got += n;
    }
    return true;
}

void InputFile::seek(qint64 offset) {
    if (::lseek(fd_, offset, SEEK_SET) < 0) throw FileError(file_error_text(path_, errno));
}

}  // namespace kessvane::platform
