#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>

namespace kessvane::platform {

// The permission bits a new file gets; never wider than the umask allows.
enum class FileMode {
    Default,    // as any new file (0666 less the umask)
    OwnerOnly,  // read and write for the owner alone (0600)
    LikeSource  // the bits of another file (AtomicFile's `mode_source`)
};

class InputFile;

// A file written in full before it takes its name: the bytes go to an unnamed (or briefly
// named, short) temporary file beside `path`, and commit() flushes them to the device and puts
// the file in place in one rename. Until then `path` is untouched; a crash or an exception
// leaves the old file or nothing, never half a file. A symbolic link at `path` is replaced
// by the new file; the link's target is never opened.
// On Windows, which has no permission bits, Default and LikeSource leave the file the access
// rules its folder hands down, and OwnerOnly gives it its owner's access alone.
class AtomicFile {
public:
    explicit AtomicFile(QString path, FileMode mode = FileMode::Default,
                        const QString& mode_source = QString());
    // A file that belongs to `beside` (its container, its plaintext, the file itself written
    // back): created and named in the folder `beside` was opened in, whatever that folder's
    // path leads to by then. `path` must name a file in that folder; LikeSource takes the bits
    // of `beside`.
    AtomicFile(const InputFile& beside, QString path, FileMode mode);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The bytes are not read again soon (a plaintext, a container written back): once on the
    // device, the system may let go of its cached copy of them, and writing a large file reuses
    // that memory instead of taking ever more fresh pages, which the system may have to fetch
    // from its host first. Before the first write.
    void leave_out_of_cache();
    void write(QByteArrayView bytes) { write_at(size_, bytes); }
    // Overwrites bytes already written (a header whose sizes are known only at the end).
    void write_at(qint64 offset, QByteArrayView bytes);
    qint64 size() const { return size_; }
    // `length` bytes of `from` at `offset` appended, without passing through this process
    // where the system can copy them itself. Throws FileError when `from` holds fewer.
    void copy_from(const InputFile& from, qint64 offset, qint64 length);
    // `before_publish`, when given, runs once the bytes are on the device and before the file
    // takes its name; what it throws leaves `path` untouched and the bytes discarded.
    void commit(const std::function<void()>& before_publish = {});
    const QString& path() const { return path_; }

private:
    struct Native;  // the open temporary file, as this system holds it
    void discard() noexcept;

    QString path_;
    std::unique_ptr<Native> native_;
    qint64 size_ = 0;
    bool committed_ = false;
};

}  // namespace kessvane::platform
