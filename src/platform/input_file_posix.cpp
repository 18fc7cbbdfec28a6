/*
 * Opens regular files through a descriptor of their folder and reads them. The three constructors
 * meet in open(), which reaches the folder first, looks at the name in it, opens that name
 * relative to the folder and checks the result again on the open descriptor. Only then do both
 * descriptors pass to native_, where reads use the file and room_beside() the folder. Working from
 * the folder descriptor keeps the look and the opening in one folder, even if its path is renamed
 * in between.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/errors.h"
#include "platform/file_identity_internal.h"
#include "platform/folder_chain_internal.h"
#include "platform/native_file_internal.h"

namespace kessvane::platform {

// A failed stat, whether from a missing name or a folder that may not be searched, counts as
// false.
bool is_regular_file(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Non-blocking, in case the name was swapped for a FIFO since it was looked at: checked on
// the open descriptor.
constexpr int READ_FLAGS = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The reason alone: a run's summary names the file beside it.
[[noreturn]] void replaced(WalkChange change) {
    throw ReplacedSinceWalkError(walk_change_text(change));
}

// The folder of a name the user gave, links on the way followed, and the name in it.
FolderOfPath folder_as_named(const QString& path) {
    const QFileInfo info(path);
    FolderOfPath reached;
    reached.name = QFile::encodeName(info.fileName());
    // No O_NOFOLLOW here, unlike open_folder_of: the user chose this path, so links in it are
    // meant to be followed.
    reached.folder = Descriptor(::open(QFile::encodeName(info.absolutePath()).constData(),
                                       FOLDER_ACCESS | O_DIRECTORY | O_CLOEXEC));
    if (!reached.folder.ok()) reached.error = errno;
    return reached;
}

}  // namespace

InputFile::InputFile(const QString& path) : path_(path), native_(std::make_unique<Native>()) {
    open(path, nullptr);
}

InputFile::InputFile(const WalkedFile& walked)
    : path_(walked.path), native_(std::make_unique<Native>()) {
    // A named file passes no walk record, so open() follows links and does not compare it with the
    // file the walk saw.
    open(walked.path, walked.links == Links::NoFollow ? &walked : nullptr);
}

InputFile::InputFile(const InputFile& beside, const QString& path)
    : path_(path), native_(std::make_unique<Native>()) {
    // open() takes only the last part of `path` when `beside` is given. Without this check, a path
    // in another folder would silently open a file of the same name in this one. The folders are
    // compared as text, links not resolved.
    if (QFileInfo(path).absolutePath() != QFileInfo(beside.path()).absolutePath())
        throw FileError(not_regular_file_text(path));
    open(path, nullptr, &beside);
}

void InputFile::open(const QString& path, const WalkedFile* walked, const InputFile* beside) {
    FolderOfPath reached;
    if (beside) {
        reached.name = QFile::encodeName(QFileInfo(path).fileName());
        // A duplicate, so that each InputFile closes its own folder descriptor and neither depends
        // on the other's lifetime. It also works after beside.close(), which leaves the folder
        // open.
        reached.folder = Descriptor(::fcntl(beside->native_->folder, F_DUPFD_CLOEXEC, 0));
        if (!reached.folder.ok()) reached.error = errno;
    } else {
        reached = walked ? open_folder_of(path) : folder_as_named(path);
    }
    const bool no_links = walked || beside;
    if (!reached.folder.ok()) {
        // open_folder_of takes each step with O_DIRECTORY and O_NOFOLLOW, so a link or a plain
        // file in a folder's place shows up as one of these two errors.
        if (walked && (reached.error == ENOTDIR || reached.error == ELOOP))
            replaced(WalkChange::FolderLink);
        throw FileError(file_error_text(path, reached.error));
    }
    const int folder = reached.folder.get();
    const char* name = reached.name.constData();
    struct stat st {};
    // Refused by a look first, so that a device is never opened at all; what is opened is
    // checked again below.
    if (::fstatat(folder, name, &st, no_links ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        throw FileError(file_error_text(path, errno));
    // Tested before the regular-file check, which would report a link as another file. A link at a
    // name opened beside another file falls through to that check and is refused as not regular.
    if (walked && S_ISLNK(st.st_mode)) replaced(WalkChange::Link);
    if (!S_ISREG(st.st_mode)) {
        if (walked) replaced(WalkChange::OtherFile);
        throw FileError(not_regular_file_text(path));
    }
    Descriptor file(::openat(folder, name, READ_FLAGS | (no_links ? O_NOFOLLOW : 0)));
    if (!file.ok()) {
        const int error = errno;
        // O_NOFOLLOW fails with ELOOP when a link took the name between the look above and this
        // open.
        if (walked && error == ELOOP) replaced(WalkChange::Link);
        throw FileError(file_error_text(path, error));
    }
    if (::fstat(file.get(), &st) != 0) throw FileError(file_error_text(path, errno));
    if (walked && !(S_ISREG(st.st_mode) && identity_of_stat(st).same_file(walked->seen)))
        replaced(WalkChange::OtherFile);
    if (!S_ISREG(st.st_mode)) throw FileError(not_regular_file_text(path));
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    size_ = st.st_size;
    mode_ = st.st_mode & 0777;
    identity_ = identity_of_stat(st);
    // Released only once nothing below can throw: on every earlier exit the local Descriptors
    // close the file and the folder themselves.
    native_->fd = file.release();
    native_->folder = reached.folder.release();
}

// Setting fd to -1 makes a second call, and the destructor after it, do nothing; a later read
// fails on the bad descriptor and throws.
void InputFile::close() {
    if (native_->fd >= 0) ::close(native_->fd);
    native_->fd = -1;
}

InputFile::~InputFile() {
    if (native_->fd >= 0) ::close(native_->fd);
    if (native_->folder >= 0) ::close(native_->folder);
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
        // The end came before `count` bytes: offset 8 and count 4 in a file of 10 bytes gets 2,
        // then 0, and returns false.
        if (n == 0) return false;
        got += n;
    }
    return true;
}

std::optional<qint64> InputFile::room_beside() const {
    struct statvfs st {};
    if (::fstatvfs(native_->folder, &st) != 0) return std::nullopt;
    // f_bavail leaves out blocks reserved for the superuser and is counted in units of f_frsize:
    // 1000 blocks of 4096 bytes give 4096000.
    return static_cast<qint64>(st.f_bavail) * static_cast<qint64>(st.f_frsize);
}

void InputFile::seek(qint64 offset) {
    if (::lseek(native_->fd, offset, SEEK_SET) < 0) throw FileError(file_error_text(path_, errno));
}

}  // namespace kessvane::platform
