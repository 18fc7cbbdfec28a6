#pragma once

#include <QByteArrayView>
#include <QString>

namespace kessvane::platform {

// The permission bits a new file gets; never wider than the umask allows.
enum class FileMode {
    Default,    // as any new file (0666 less the umask)
    OwnerOnly,  // read and write for the owner alone (0600)
    LikeSource  // the bits of another file (set with AtomicFile::set_mode_like)
};

// A file written in full before it takes its name: the bytes go to an unnamed (or briefly
// named, short) temporary file beside `path`, and commit() flushes them to the device and puts
// the file in place in one rename. Until then `path` is untouched; a crash or an exception
// leaves the old file or nothing, never half a file. A symbolic link at `path` is replaced
// by the new file; the link's target is never opened.
class AtomicFile {
public:
    explicit AtomicFile(QString path, FileMode mode = FileMode::Default,
                        const QString& mode_source = QString());
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(QByteArrayView bytes);
    // Overwrites bytes already written (a header whose sizes are known only at the end).
    void write_at(qint64 offset, QByteArrayView bytes);
    qint64 size() const { return size_; }
    // Bytes of the file at `from` (an open, readable descriptor) copied in, without passing
    // through this process where the kernel can do it.
    void copy_from(int from_fd, qint64 offset, qint64 length);
    void commit();
    const QString& path() const { return path_; }

private:
    [[noreturn]] void fail(int error_number);
    void discard() noexcept;

    QString path_;
    int fd_ = -1;
    QString temp_name_;  // empty while the file has no name
    qint64 size_ = 0;
    bool committed_ = false;
};

// "<path>: <reason>" for a failed system call, the reason in Japanese where it is one a user
// can act on (a full disk, no permission, a name too long).
QString file_error_text(const QString& path, int error_number);

}  // namespace kessvane::platform
