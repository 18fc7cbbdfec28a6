#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "platform/errors.h"
#include "platform/file_identity_internal.h"
#include "platform/native_file_internal.h"

namespace kessvane::platform {

bool is_regular_file(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

InputFile::InputFile(const QString& path) : path_(path), native_(std::make_unique<Native>()) {
    int& fd = native_->fd;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) throw FileError(file_error_text(path, errno));
    if (!S_ISREG(st.st_mode)) throw FileError(not_regular_file_text(path));
    // Non-blocking, in case the name was swapped for a FIFO since: checked again below.
    fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw FileError(file_error_text(path, errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileError(not_regular_file_text(path));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size_ = st.st_size;
    mode_ = st.st_mode & 0777;
    identity_ = identity_of_stat(st);
}

InputFile::~InputFile() {
    if (native_->fd >= 0) ::close(native_->fd);
}

qint64 InputFile::read(char* into, qint64 max) {
    const int fd = native_->fd;
    qint64 got = 0;
    while (got < max) {
        const ssize_t n = ::read(fd, into + got, static_cast<size_t>(max - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError(file_error_text(path_, errno));
        if (n == 0) break;
        got += n;
    }
    return got;
}

bool InputFile::read_at(qint64 offset, char* into, qint64 count) {
    const int fd = native_->fd;
    qint64 got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, into + got, static_cast<size_t>(count - got), offset + got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError(file_error_text(path_, errno));
        if (n == 0) return false;
        got += n;
    }
    return true;
}

void InputFile::seek(qint64 offset) {
    if (::lseek(native_->fd, offset, SEEK_SET) < 0) throw FileError(file_error_text(path_, errno));
}

}  // namespace kessvane::platform
