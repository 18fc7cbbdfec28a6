#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/native_file_internal.h"

#ifdef __linux__
#include <sys/sendfile.h>
#endif

namespace kessvane::platform {

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

QString folder_of(const QString& path) {
    return QFileInfo(path).absolutePath();
}

mode_t current_umask() {
    // The only portable way to read it is to set it; put it back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

mode_t mode_bits(FileMode mode, const QString& mode_source) {
    switch (mode) {
        case FileMode::OwnerOnly:
            return 0600;
        case FileMode::LikeSource: {
            struct stat st {};
            if (::stat(native(mode_source).constData(), &st) == 0) {
                return (st.st_mode & 0777) & ~current_umask();
            }
            return 0666 & ~current_umask();
        }
        case FileMode::Default:
            break;
    }
    return 0666 & ~current_umask();
}

void sync_folder(const QString& folder) {
    const int dir = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);  // best effort: some file systems refuse it for folders
    ::close(dir);
}

}  // namespace

struct AtomicFile::Native {
    int fd = -1;
    QString temp_name;  // empty while the file has no name
    qint64 written_back = 0;  // the bytes before this are on their way to the device

    // Starts the device write of what has been written since the last start, every few
    // megabytes, so that the work goes on while the disk writes and the final sync has little
    // left to wait for.
    void write_back_early(qint64 size);

    // Puts the temporary file away and throws the error of the failed call.
    [[noreturn]] void fail(AtomicFile& owner, int error_number);
};

void AtomicFile::Native::write_back_early(qint64 size) {
#ifdef __linux__
    constexpr qint64 STEP = qint64{8} << 20;
    if (size - written_back < STEP) return;
    // Only a hint: a file system that cannot do it leaves the whole work to the final sync.
    ::sync_file_range(fd, written_back, size - written_back, SYNC_FILE_RANGE_WRITE);
    written_back = size;
#else
    (void)size;
#endif
}

void AtomicFile::Native::fail(AtomicFile& owner, int error_number) {
    owner.discard();
    throw FileError(file_error_text(owner.path_, error_number));
}

AtomicFile::AtomicFile(QString path, FileMode mode, const QString& mode_source)
    : path_(std::move(path)), native_(std::make_unique<Native>()) {
    Native& n = *native_;
    const QString folder = folder_of(path_);
    const mode_t bits = mode_bits(mode, mode_source);
#ifdef O_TMPFILE
    n.fd = ::open(native(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, bits);
#endif
    if (n.fd < 0) {
        // No unnamed files here: a short name that only this process uses.
        n.temp_name = temp_name_in(folder);
        n.fd = ::open(native(n.temp_name).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, bits);
        if (n.fd < 0) {
            const int e = errno;
            n.temp_name.clear();
            throw FileError(file_error_text(path_, e));
        }
    }
    // The umask has shaped `bits` already; set them exactly, before any byte lands.
    if (::fchmod(n.fd, bits) != 0) n.fail(*this, errno);
}

AtomicFile::~AtomicFile() {
    if (!committed_) discard();
}

void AtomicFile::discard() noexcept {
    Native& n = *native_;
    if (n.fd >= 0) ::close(n.fd);
    n.fd = -1;
    if (!n.temp_name.isEmpty()) ::unlink(native(n.temp_name).constData());
    n.temp_name.clear();
}

void AtomicFile::write_at(qint64 offset, QByteArrayView bytes) {
    Native& n = *native_;
    const char* p = bytes.data();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t done = ::pwrite(n.fd, p, static_cast<size_t>(left), offset);
        if (done < 0) {
            if (errno == EINTR) continue;
            n.fail(*this, errno);
        }
        p += done;
        offset += done;
        left -= done;
    }
    size_ = std::max(size_, offset);
    n.write_back_early(size_);
}

void AtomicFile::copy_from(const InputFile& from, qint64 offset, qint64 length) {
    Native& n = *native_;
    const int from_fd = from.native_->fd;
    if (::lseek(n.fd, size_, SEEK_SET) < 0) n.fail(*this, errno);
#ifdef __linux__
    off_t in_at = offset;
    while (length > 0) {
        const ssize_t done =
            ::copy_file_range(from_fd, &in_at, n.fd, nullptr, static_cast<size_t>(length), 0);
        if (done <= 0) break;  // not offered here: copy by hand below
        length -= done;
        size_ += done;
    }
    offset = in_at;
#endif
    QByteArray buffer(qsizetype{1} << 20, Qt::Uninitialized);
    while (length > 0) {
        const ssize_t want = static_cast<ssize_t>(std::min<qint64>(length, buffer.size()));
        const ssize_t got = ::pread(from_fd, buffer.data(), static_cast<size_t>(want), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw FileError(file_error_text(path_, got < 0 ? errno : EIO));
        write(QByteArrayView(buffer.constData(), got));
        offset += got;
        length -= got;
    }
}

void AtomicFile::commit(const std::function<void()>& before_publish) {
    Native& n = *native_;
    if (::fsync(n.fd) != 0) n.fail(*this, errno);
    if (before_publish) before_publish();
    const QString folder = folder_of(path_);
    if (n.temp_name.isEmpty()) {
        // Give the unnamed file a short name of its own, then move it over the target.
        const QString name = temp_name_in(folder);
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(n.fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, native(name).constData(),
                     AT_SYMLINK_FOLLOW) != 0) {
            n.fail(*this, errno);
        }
        n.temp_name = name;
    }
    // rename() replaces the name itself: a symbolic link there is replaced, not followed.
    if (::rename(native(n.temp_name).constData(), native(path_).constData()) != 0)
        n.fail(*this, errno);
    n.temp_name.clear();
    ::close(n.fd);
    n.fd = -1;
    committed_ = true;
    sync_folder(folder);
}

}  // namespace kessvane::platform
