/*
 * Writes a file so that its name holds either the old content or the complete new one. The
 * constructor opens a temporary file in the target's folder, without a name where the system
 * allows it; the write calls and copy_from fill it, and commit syncs it and renames it over the
 * target. Until commit succeeds the target is untouched, and the destructor throws the temporary
 * file away. The members size_, fd_ and temp_name_ carry the state between the calls: the end of
 * the data, the open file and the name to remove.
 */
#include "platform/atomic_file.h"

#ifdef _WIN32
#error "POSIX file descriptors only: no Windows implementation yet"
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/crypto.h"
#include "platform/errors.h"

#ifdef __linux__
#include <sys/sendfile.h>
#endif

namespace kessvane::platform {

namespace {

// The bytes are a temporary at each call below, so constData() is good only within that one
// expression.
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// The temporary file must be in this folder, as rename() cannot move a file to another file
// system.
QString folder_of(const QString& path) {
    return QFileInfo(path).absolutePath();
}

mode_t current_umask() {
    // The only portable way to read it is to set it; put it back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// A LikeSource file of 0755 under umask 027 gives 0750; when the source cannot be examined, the
// default applies, which is 0644 under umask 022. OwnerOnly does not depend on the umask.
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

// A short name beside the target: a name near the length limit must not make it too long.
QString temp_name_in(const QString& folder) {
    // Six random bytes make 12 hex digits, so the name is 20 characters long however long the
    // target's is.
    return folder + QStringLiteral("/.kv-") + QString::fromLatin1(random_bytes(6).toHex()) +
           QStringLiteral(".tmp");
}

// Makes the rename itself last through a crash, as the new name is an entry of the folder. Errors
// are not reported: by then the target has already been replaced.
void sync_folder(const QString& folder) {
    const int dir = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);  // best effort: some file systems refuse it for folders
    ::close(dir);
}

}  // namespace

QString file_error_text(const QString& path, int error_number) {
    QString reason;
    switch (error_number) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            reason = QStringLiteral("ディスクの空き容量が足りません。");
            break;
        case EACCES:
        case EPERM:
            reason = QStringLiteral("アクセスする権限がありません。");
            break;
        case EROFS:
            reason = QStringLiteral("読み取り専用のファイルシステムです。");
            break;
        case ENAMETOOLONG:
            reason = QStringLiteral("ファイル名が長すぎます。");
            break;
        case ENOENT:
            reason = QStringLiteral("ファイルまたはフォルダが見つかりません。");
            break;
        case EISDIR:
            reason = QStringLiteral("フォルダです。");
            break;
        case EIO:
            reason = QStringLiteral("入出力エラーが発生しました。");
            break;
        default:
            reason = QString::fromLocal8Bit(std::strerror(error_number));
    }
    // Both values go in with one arg call, so a "%2" within the path is not taken for a
    // placeholder.
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
}

AtomicFile::AtomicFile(QString path, FileMode mode, const QString& mode_source)
    : path_(std::move(path)) {
    const QString folder = folder_of(path_);
    const mode_t bits = mode_bits(mode, mode_source);
#ifdef O_TMPFILE
    // A file without a name disappears by itself when its descriptor closes, even if the process
    // dies.
    fd_ = ::open(native(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, bits);
#endif
    if (fd_ < 0) {
        // No unnamed files here: a short name that only this process uses.
        temp_name_ = temp_name_in(folder);
        // O_EXCL makes the open fail when the name is taken, so an existing file or link is never
        // opened.
        fd_ = ::open(native(temp_name_).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, bits);
        if (fd_ < 0) {
            // Saved first, as later calls may change errno.
            const int e = errno;
            temp_name_.clear();
            throw FileError(file_error_text(path_, e));
        }
    }
    // The umask has shaped `bits` already; set them exactly, before any byte lands.
    if (::fchmod(fd_, bits) != 0) fail(errno);
}

AtomicFile::~AtomicFile() {
    if (!committed_) discard();
}

// Resets what it releases, so a second call does nothing: the destructor runs it again after
// fail().
void AtomicFile::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_name_.isEmpty()) ::unlink(native(temp_name_).constData());
    temp_name_.clear();
}

// Discards before throwing because the constructor calls this too, and no destructor runs for an
// object whose constructor throws. The error number comes by value, out of reach of close and
// unlink.
void AtomicFile::fail(int error_number) {
    discard();
    throw FileError(file_error_text(path_, error_number));
}

void AtomicFile::write(QByteArrayView bytes) {
    write_at(size_, bytes);
}

void AtomicFile::write_at(qint64 offset, QByteArrayView bytes) {
    const char* p = bytes.data();
    qint64 left = bytes.size();
    while (left > 0) {
        // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. It
        // leaves the file position alone.
        const ssize_t n = ::pwrite(fd_, p, static_cast<size_t>(left), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        p += n;
        offset += n;
        left -= n;
    }
    // Writing 10 bytes at 0 into 100 leaves the size at 100; writing 50 at 100 makes it 150. The
    // next write() appends there.
    size_ = std::max(size_, offset);
}

void AtomicFile::copy_from(int from_fd, qint64 offset, qint64 length) {
    // copy_file_range writes at the descriptor's own position, which pwrite does not move, so it
    // is set to the end of the data first.
    if (::lseek(fd_, size_, SEEK_SET) < 0) fail(errno);
#ifdef __linux__
    off_t in_at = offset;
    while (length > 0) {
        const ssize_t n =
            ::copy_file_range(from_fd, &in_at, fd_, nullptr, static_cast<size_t>(length), 0);
        // Zero or an error both end this loop without a report; the loop below takes up the rest
        // and tells a real failure apart.
        if (n <= 0) break;  // not offered here: copy by hand below
        length -= n;
        size_ += n;
    }
    // Continues behind what was copied: with 4 of 10 MiB done, offset is 4 MiB further and length
    // is 6 MiB.
    offset = in_at;
#endif
    QByteArray buffer(qsizetype{1} << 20, Qt::Uninitialized);
    while (length > 0) {
        const ssize_t want = static_cast<ssize_t>(std::min<qint64>(length, buffer.size()));
        const ssize_t n = ::pread(from_fd, buffer.data(), static_cast<size_t>(want), offset);
        if (n < 0 && errno == EINTR) continue;
        // A source that ends before `length` bytes counts as an input error. This throws without
        // fail(), leaving the temporary file to the destructor.
        if (n <= 0) throw FileError(file_error_text(path_, n < 0 ? errno : EIO));
        write(QByteArrayView(buffer.constData(), n));
        offset += n;
        length -= n;
    }
}

void AtomicFile::commit() {
    // The data must be on disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (::fsync(fd_) != 0) fail(errno);
    const QString folder = folder_of(path_);
    if (temp_name_.isEmpty()) {
        // Give the unnamed file a short name of its own, then move it over the target.
        const QString name = temp_name_in(folder);
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        // linkat() does not replace an existing name, so the file cannot be linked straight onto
        // the target. Following the /proc link reaches the open file itself.
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, native(name).constData(),
                     AT_SYMLINK_FOLLOW) != 0) {
            fail(errno);
        }
        // Set only after the link exists, so that discard() removes a name only if this object
        // made it.
        temp_name_ = name;
    }
    // rename() replaces the name itself: a symbolic link there is replaced, not followed.
    if (::rename(native(temp_name_).constData(), native(path_).constData()) != 0) fail(errno);
    temp_name_.clear();
    ::close(fd_);
    // The object is used up from here on: a second commit would fail at fsync and throw.
    fd_ = -1;
    committed_ = true;
    sync_folder(folder);
}

}  // namespace kessvane::platform
