#include "platform/checked_removal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>

#include "platform/errors.h"
#include "platform/file_identity_internal.h"
#include "platform/folder_chain_internal.h"
#include "platform/native_file_internal.h"
#include "platform/secure_overwrite.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kessvane::platform {

#ifdef _WIN32

// Windows removes a file by its open handle, so nothing can be swapped in between the check and
// the removal. A link or junction at the name itself is opened as itself, never followed; one
// on the way to it is followed, and then the file found there differs from the one read.

namespace {

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (ok()) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

const wchar_t* wide(const QString& path) {
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

[[noreturn]] void fail(const QString& path, DWORD error) {
    throw FileError(file_error_text(path, error));
}

bool is_gone(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

RemovalCheck check_handle(const Handle& file, const FileIdentity& read, HandleFacts& facts) {
    if (!facts_of_handle(file.get(), facts)) return RemovalCheck::Changed;
    const DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if ((facts.attributes & not_plain) || facts.identity != read) return RemovalCheck::Changed;
    return RemovalCheck::Unchanged;
}

// Clears the read-only attribute, which would refuse both the overwrite and the removal.
void make_writable(const Handle& file, DWORD attributes) {
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic)) return;
    // No attribute at all is spelt FILE_ATTRIBUTE_NORMAL; 0 would mean "leave them as they are".
    const DWORD rest = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    basic.FileAttributes = rest != 0 ? rest : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic);
}

void overwrite(const Handle& file, qint64 size, long long passes, const Work& work) {
    const HANDLE writable = ReOpenFile(file.get(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (writable == INVALID_HANDLE_VALUE) return;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(writable), 0);
    if (fd < 0) {
        CloseHandle(writable);
        return;
    }
    QFile out;
    if (out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        overwrite_and_truncate(out, size, passes, work);
    } else {
        _close(fd);
    }
}

}  // namespace

RemovalCheck check_for_removal(const QString& path, const FileIdentity& read) {
    const Handle file(
        CreateFileW(wide(path), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.ok()) {
        const DWORD error = GetLastError();
        if (is_gone(error)) return RemovalCheck::Gone;
        fail(path, error);
    }
    HandleFacts facts;
    return check_handle(file, read, facts);
}

Removal remove_checked(const QString& path, const FileIdentity& read,
                       std::optional<long long> overwrite_passes, const Work& work) {
    const Handle file(CreateFileW(
        wide(path), GENERIC_READ | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.ok()) {
        const DWORD error = GetLastError();
        if (is_gone(error)) return Removal::Gone;
        fail(path, error);
    }
    HandleFacts facts;
    if (check_handle(file, read, facts) != RemovalCheck::Unchanged) return Removal::Changed;
    make_writable(file, facts.attributes);
    const bool shared = overwrite_passes && read.links > 1;
    if (overwrite_passes && !shared) overwrite(file, read.size, *overwrite_passes, work);
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
        fail(path, GetLastError());
    }
    return shared ? Removal::NameOnly : Removal::Removed;
}

#else

namespace {

// Non-blocking, should a FIFO have been put in the file's place.
constexpr int FILE_FLAGS = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The file as it is found now, and the folder that holds its name.
struct Found {
    RemovalCheck check = RemovalCheck::Gone;
    Descriptor folder;
    QByteArray name;
    Descriptor file;  // open for reading, when Unchanged
    struct stat st {};
};

[[noreturn]] void fail(const QString& path, int error) {
    throw FileError(file_error_text(path, error));
}

// The folder holding `path`. The path was resolved when the file was chosen: a link on the way
// now (ENOTDIR, ELOOP) means a folder was swapped.
RemovalCheck open_folder(const QString& path, Found& found) {
    FolderOfPath reached = open_folder_of(path);
    found.folder = std::move(reached.folder);
    found.name = std::move(reached.name);
    if (found.folder.ok()) return RemovalCheck::Unchanged;
    if (reached.error == ENOENT) return RemovalCheck::Gone;
    if (reached.error == ENOTDIR || reached.error == ELOOP || reached.error == EISDIR)
        return RemovalCheck::Changed;
    fail(path, reached.error);
}

// Compares what stands at the name with what was read.
RemovalCheck compare(const struct stat& st, const FileIdentity& read) {
    return S_ISREG(st.st_mode) && identity_of_stat(st) == read ? RemovalCheck::Unchanged
                                                               : RemovalCheck::Changed;
}

Found find(const QString& path, const FileIdentity& read) {
    Found found;
    found.check = open_folder(path, found);
    if (found.check != RemovalCheck::Unchanged) return found;
    const char* name = found.name.constData();
    found.file = Descriptor(::openat(found.folder.get(), name, O_RDONLY | FILE_FLAGS));
    if (!found.file.ok()) {
        // A link (ELOOP), a socket, a file no longer readable: what stands there now says which.
        const int error = errno;
        struct stat there {};
        if (::fstatat(found.folder.get(), name, &there, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) fail(path, error);
            found.check = RemovalCheck::Gone;
        } else if (compare(there, read) == RemovalCheck::Changed) {
            found.check = RemovalCheck::Changed;
        } else {
            fail(path, error);
        }
        return found;
    }
    if (::fstat(found.file.get(), &found.st) != 0) fail(path, errno);
    found.check = compare(found.st, read);
    return found;
}

// The overwrite, through a second descriptor for writing (the file may have been read-only):
// false when that descriptor turned out to lead to another file, which is then left alone.
bool overwrite(const Found& found, long long passes, const Work& work) {
    if (!(found.st.st_mode & S_IWUSR))
        ::fchmod(found.file.get(), (found.st.st_mode & 07777) | S_IWUSR);
    const Descriptor out(
        ::openat(found.folder.get(), found.name.constData(), O_WRONLY | FILE_FLAGS));
    if (!out.ok()) return true;  // not overwritten, as with any failed overwrite
    struct stat st {};
    if (::fstat(out.get(), &st) != 0 || st.st_dev != found.st.st_dev ||
        st.st_ino != found.st.st_ino)
        return false;
    QFile file;
    if (file.open(out.get(), QIODevice::WriteOnly | QIODevice::Unbuffered,
                  QFileDevice::DontCloseHandle)) {
        overwrite_and_truncate(file, found.st.st_size, passes, work);
    }
    return true;
}

}  // namespace

RemovalCheck check_for_removal(const QString& path, const FileIdentity& read) {
    return find(path, read).check;
}

Removal remove_checked(const QString& path, const FileIdentity& read,
                       std::optional<long long> overwrite_passes, const Work& work) {
    const Found found = find(path, read);
    if (found.check == RemovalCheck::Gone) return Removal::Gone;
    if (found.check == RemovalCheck::Changed) return Removal::Changed;
    const bool shared = overwrite_passes && read.links > 1;
    if (overwrite_passes && !shared && found.st.st_size > 0 &&
        !overwrite(found, *overwrite_passes, work)) {
        return Removal::Changed;
    }
    // Once more, right before it goes: the name must still lead to the file checked above.
    struct stat named {};
    if (::fstatat(found.folder.get(), found.name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Removal::Gone;
        fail(path, errno);
    }
    if (named.st_dev != found.st.st_dev || named.st_ino != found.st.st_ino) return Removal::Changed;
    if (::unlinkat(found.folder.get(), found.name.constData(), 0) != 0) {
        if (errno == ENOENT) return Removal::Gone;
        fail(path, errno);
    }
    return shared ? Removal::NameOnly : Removal::Removed;
}

#endif

}  // namespace kessvane::platform
