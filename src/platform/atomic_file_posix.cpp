#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/folder_chain_internal.h"
#include "platform/input_file.h"
#include "platform/native_file_internal.h"

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace kessvane::platform {

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

QString folder_of(const QString& path) {
    return QFileInfo(path).absolutePath();
}

// The only portable way to read the umask is to set it and put it back: done once, before
// main() and any other thread, since a flip from two threads at once could leave the process
// with the wrong mask for good.
mode_t read_umask() {
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}
const mode_t PROCESS_UMASK = read_umask();

mode_t mode_bits(FileMode mode, const InputFile* beside, const QString& mode_source) {
    switch (mode) {
        case FileMode::OwnerOnly:
            return 0600;
        case FileMode::LikeSource: {
            if (beside) return beside->mode() & ~PROCESS_UMASK;
            struct stat st {};
            if (::stat(native(mode_source).constData(), &st) == 0) {
                return (st.st_mode & 0777) & ~PROCESS_UMASK;
            }
            return 0666 & ~PROCESS_UMASK;
        }
        case FileMode::Default:
            break;
    }
    return 0666 & ~PROCESS_UMASK;
}

QByteArray name_of(const QString& path) {
    return QFile::encodeName(QFileInfo(path).fileName());
}

// Makes what has been written so far durable on a thread of its own while the writing goes on.
// A device with a write cache (most disks, and virtual disks whose host keeps the writes) makes a
// sync wait for everything not yet flushed; flushed in steps beside the work, the final sync of
// the file has only the last step left. A failure is kept for the final sync to report: after a
// failed sync the system may not report the lost write again.
class BackgroundFlush {
public:
    // `drop_cache`: once flushed, the bytes leave the system's cache (see leave_out_of_cache()).
    BackgroundFlush(int fd, bool drop_cache)
        : fd_(fd), drop_cache_(drop_cache), thread_([this] { run(); }) {}
    ~BackgroundFlush() { finish(); }
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;

    // Asks for a flush of the first `size` bytes; one already asked for and not yet begun
    // becomes this one.
    void request(qint64 size) {
        {
            const std::lock_guard lock(mutex_);
            wanted_ = size;
        }
        changed_.notify_all();
    }

    // Waits for a flush under way and ends the thread; the errno of the first flush that
    // failed, 0 when none did.
    int finish() {
        if (thread_.joinable()) {
            {
                const std::lock_guard lock(mutex_);
                stop_ = true;
            }
            changed_.notify_all();
            thread_.join();
        }
        return error_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || wanted_ > 0; });
            if (stop_) return;
            const qint64 size = wanted_;
            wanted_ = 0;
            lock.unlock();
            const int result = ::fdatasync(fd_);
            const int e = errno;
#ifdef POSIX_FADV_DONTNEED
            if (result == 0 && drop_cache_) {
                // Whole megabytes only: the page the writing goes on in stays.
                constexpr qint64 ALIGN = qint64{1} << 20;
                const qint64 end = size / ALIGN * ALIGN;
                if (end > dropped_)
                    ::posix_fadvise(fd_, dropped_, end - dropped_, POSIX_FADV_DONTNEED);
                dropped_ = std::max(dropped_, end);
            }
#endif
            lock.lock();
            if (result != 0 && error_ == 0) error_ = e;
        }
    }

    int fd_;
    bool drop_cache_;
    qint64 dropped_ = 0;  // the flush thread's own
    std::mutex mutex_;
    std::condition_variable changed_;
    qint64 wanted_ = 0;
    bool stop_ = false;
    int error_ = 0;
    std::thread thread_;  // last: starts once the members above are made
};

}  // namespace

struct AtomicFile::Native {
    int fd = -1;
    // The folder the file is made and named in, opened once: every name below is in it, so a
    // folder swapped for a link meanwhile cannot lead the file elsewhere.
    int folder = -1;
    QByteArray name;          // the file's own name in `folder`
    QByteArray temp_name;     // empty while the file has no name
    qint64 written_back = 0;  // the bytes before this are on their way to the device
    qint64 flushed = 0;       // a flush of the bytes before this has been asked for
    // Made once the file is large enough to need it; ended before the file is closed.
    std::unique_ptr<BackgroundFlush> flush;
    bool drop_cache = false;

    // Starts the device write of what has been written since the last start, every few
    // megabytes, and a flush of the device's cache every few dozen, so that the work goes on
    // while the disk writes and the final sync has little left to wait for.
    void write_back_early(qint64 size);
    // Waits for the background flush to end; the errno of a flush that failed, or 0.
    int end_flush();

    // Puts the temporary file away and throws the error of the failed call.
    [[noreturn]] void fail(AtomicFile& owner, int error_number);

    // Makes the temporary file in `folder` with `bits`; throws FileError for `path`.
    void create(const QString& path, mode_t bits);
};

void AtomicFile::Native::create(const QString& path, mode_t bits) {
#ifdef O_TMPFILE
    fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, bits);
#endif
    if (fd < 0) {
        // No unnamed files here: a short name that only this process uses.
        temp_name = name_of(temp_name_in(QString()));
        fd = ::openat(folder, temp_name.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, bits);
        if (fd < 0) {
            const int e = errno;
            temp_name.clear();
            throw FileError(file_error_text(path, e));
        }
    }
}

void AtomicFile::Native::write_back_early(qint64 size) {
#ifdef __linux__
    constexpr qint64 STEP = qint64{8} << 20;
    if (size - written_back < STEP) return;
    // Only a hint: a file system that cannot do it leaves the whole work to the final sync.
    ::sync_file_range(fd, written_back, size - written_back, SYNC_FILE_RANGE_WRITE);
    written_back = size;
#endif
    constexpr qint64 FLUSH_STEP = qint64{64} << 20;
    if (size - flushed < FLUSH_STEP) return;
    if (!flush) flush = std::make_unique<BackgroundFlush>(fd, drop_cache);
    flush->request(size);
    flushed = size;
}

int AtomicFile::Native::end_flush() {
    if (!flush) return 0;
    const int error = flush->finish();
    flush.reset();
    return error;
}

void AtomicFile::Native::fail(AtomicFile& owner, int error_number) {
    owner.discard();
    throw FileError(file_error_text(owner.path_, error_number));
}

AtomicFile::AtomicFile(QString path, FileMode mode, const QString& mode_source)
    : path_(std::move(path)), native_(std::make_unique<Native>()) {
    Native& n = *native_;
    n.folder =
        ::open(native(folder_of(path_)).constData(), FOLDER_ACCESS | O_DIRECTORY | O_CLOEXEC);
    if (n.folder < 0) throw FileError(file_error_text(path_, errno));
    n.name = name_of(path_);
    const mode_t bits = mode_bits(mode, nullptr, mode_source);
    n.create(path_, bits);
    // The umask has shaped `bits` already; set them exactly, before any byte lands.
    if (::fchmod(n.fd, bits) != 0) n.fail(*this, errno);
}

AtomicFile::AtomicFile(const InputFile& beside, QString path, FileMode mode)
    : path_(std::move(path)), native_(std::make_unique<Native>()) {
    Native& n = *native_;
    if (folder_of(path_) != folder_of(beside.path())) {
        throw Error(QStringLiteral("%1: 元のファイルと別のフォルダには書き出しません")
                        .arg(QDir::toNativeSeparators(path_)));
    }
    n.folder = ::fcntl(beside.native_->folder, F_DUPFD_CLOEXEC, 0);
    if (n.folder < 0) throw FileError(file_error_text(path_, errno));
    n.name = name_of(path_);
    const mode_t bits = mode_bits(mode, &beside, QString());
    n.create(path_, bits);
    if (::fchmod(n.fd, bits) != 0) n.fail(*this, errno);
}

AtomicFile::~AtomicFile() {
    if (!committed_) discard();
    if (native_->folder >= 0) ::close(native_->folder);
}

void AtomicFile::discard() noexcept {
    Native& n = *native_;
    n.end_flush();
    if (n.fd >= 0) ::close(n.fd);
    n.fd = -1;
    if (!n.temp_name.isEmpty()) ::unlinkat(n.folder, n.temp_name.constData(), 0);
    n.temp_name.clear();
}

void AtomicFile::leave_out_of_cache() {
    native_->drop_cache = true;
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

#ifdef __linux__
namespace {

// Errors that say the system offers no such copy here (an old kernel, a file system without it,
// two file systems): the bytes then go through this process instead.
bool copy_not_offered(int error_number) {
    return error_number == EXDEV || error_number == EOPNOTSUPP || error_number == ENOSYS ||
           error_number == EINVAL || error_number == ENOTTY;
}

// Shares the whole file-system blocks of the range with the copy, where the file system can
// (btrfs, XFS, bcachefs: a metadata operation, no byte read or written). Both offsets must be
// block-aligned; the unaligned end is left to the copy. 0 when nothing was shared: the range
// is then copied as usual, which finds any real fault itself.
qint64 clone_blocks(int from_fd, qint64 offset, int to_fd, qint64 at, qint64 length) {
    struct stat st {};
    if (::fstat(to_fd, &st) != 0 || st.st_blksize <= 0) return 0;
    const qint64 block = st.st_blksize;
    const qint64 whole = length / block * block;
    if (whole == 0 || offset % block != 0 || at % block != 0) return 0;
    file_clone_range range{};
    range.src_fd = from_fd;
    range.src_offset = static_cast<__u64>(offset);
    range.src_length = static_cast<__u64>(whole);
    range.dest_offset = static_cast<__u64>(at);
    return ::ioctl(to_fd, FICLONERANGE, &range) == 0 ? whole : 0;
}

}  // namespace
#endif

void AtomicFile::copy_from(const InputFile& from, qint64 offset, qint64 length) {
    Native& n = *native_;
    const int from_fd = from.native_->fd;
#ifdef __linux__
    const qint64 cloned = clone_blocks(from_fd, offset, n.fd, size_, length);
    offset += cloned;
    length -= cloned;
    size_ += cloned;
    // The rest in the kernel (which may share extents itself), in steps, so that the device
    // starts writing the copy while it is made.
    constexpr qint64 STEP = qint64{32} << 20;
    while (length > 0) {
        off_t in_at = offset;
        off_t out_at = size_;
        const ssize_t done = ::copy_file_range(from_fd, &in_at, n.fd, &out_at,
                                               static_cast<size_t>(std::min(length, STEP)), 0);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && !copy_not_offered(errno)) n.fail(*this, errno);
        if (done <= 0) break;  // not offered here, or the input ended early: see below
        offset += done;
        length -= done;
        size_ += done;
        n.write_back_early(size_);
    }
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
    if (const int error = n.end_flush(); error != 0) n.fail(*this, error);
    if (::fsync(n.fd) != 0) n.fail(*this, errno);
    if (before_publish) before_publish();
    if (n.temp_name.isEmpty()) {
        // Give the unnamed file a short name of its own, then move it over the target.
        const QByteArray name = name_of(temp_name_in(QString()));
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(n.fd);
        if (::linkat(AT_FDCWD, self.constData(), n.folder, name.constData(), AT_SYMLINK_FOLLOW) !=
            0) {
            n.fail(*this, errno);
        }
        n.temp_name = name;
    }
    // A rename replaces the name itself: a symbolic link there is replaced, not followed.
    if (::renameat(n.folder, n.temp_name.constData(), n.folder, n.name.constData()) != 0)
        n.fail(*this, errno);
    n.temp_name.clear();
    ::close(n.fd);
    n.fd = -1;
    committed_ = true;
    // Best effort: some file systems refuse it for folders.
    const int dir = ::openat(n.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace kessvane::platform
