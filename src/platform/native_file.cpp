/*
 * Holds the system-level helpers behind the file classes, with one half for Windows and one for
 * POSIX. Both halves turn system error codes into the same user-facing texts through reason_text
 * and with_path, falling back to the system's own message for other codes. The Windows half adds
 * positioned reads and writes and owner-only security attributes; the POSIX half adds a way to
 * reach a file's folder without following links. Temporary names and the text for non-regular
 * files are shared.
 */
#include <QDir>
#include <algorithm>

#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/native_file_internal.h"

#ifdef _WIN32
#include <sddl.h>

#include <string>
#include <vector>
#else
#include <fcntl.h>
#include <unistd.h>

#include <QByteArrayList>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/folder_chain_internal.h"
#endif

namespace kessvane::platform {

namespace {

// The reasons a user can act on, worded alike whichever system reported them.
enum class Reason { DiskFull, NoPermission, ReadOnly, NameTooLong, NotFound, Folder, Io };

QString reason_text(Reason reason) {
    switch (reason) {
        case Reason::DiskFull:
            return QStringLiteral("ディスクの空き容量が足りません。");
        case Reason::NoPermission:
            return QStringLiteral("アクセスする権限がありません。");
        case Reason::ReadOnly:
            return QStringLiteral("読み取り専用のファイルシステムです。");
        case Reason::NameTooLong:
            return QStringLiteral("ファイル名が長すぎます。");
        case Reason::NotFound:
            return QStringLiteral("ファイルまたはフォルダが見つかりません。");
        case Reason::Folder:
            return QStringLiteral("フォルダです。");
        case Reason::Io:
            break;
    }
    return QStringLiteral("入出力エラーが発生しました。");
}

QString with_path(const QString& path, const QString& reason) {
    // Both values go in with one arg call, so a "%2" inside the path is kept as text; chained
    // calls would replace it with the reason.
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace

#ifdef _WIN32

namespace {

// ReadFile and WriteFile count in DWORDs: one call moves at most this much.
constexpr qint64 MAX_CALL = qint64{1} << 30;

// The offset is split into two 32-bit halves: 5 GiB, 0x140000000, becomes Offset 0x40000000 and
// OffsetHigh 1.
OVERLAPPED at_offset(qint64 offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<quint64>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<quint64>(offset) >> 32);
    return at;
}

}  // namespace

namespace {

// The rules in SDDL. The user is named by its SID rather than as "owner rights", which Wine
// cannot map onto file modes (it made such files read-only to their own user). A folder's rule
// is handed down to the files and folders made in it (OICI).
std::wstring owner_only_sddl(const QString& path, OwnerOnlySecurity::Kind kind) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        throw FileError(file_error_text(path, GetLastError()));
    }
    DWORD size = 0;
    // This first call is expected to fail: it only reports the size the buffer needs. The second
    // call fills it.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const BOOL got = GetTokenInformation(token, TokenUser, user.data(), size, &size);
    // Taken before CloseHandle, which may overwrite the last error.
    const DWORD error = GetLastError();
    CloseHandle(token);
    if (!got) throw FileError(file_error_text(path, error));
    wchar_t* sid = nullptr;
    // The SID pointer leads into `user`, so that buffer must stay alive until the conversion is
    // done.
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
        throw FileError(file_error_text(path, GetLastError()));
    }
    const wchar_t* flags = kind == OwnerOnlySecurity::Kind::Folder ? L"OICI" : L"";
    // P blocks entries inherited from the parent folder, and the one entry allows this user full
    // file access (FA); with no other entry, the list grants nobody else anything. A folder gets
    // "D:P(A;OICI;FA;;;<SID>)", a file the same with the flags field empty.
    std::wstring sddl = L"D:P(A;" + std::wstring(flags) + L";FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    return sddl;
}

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity(const QString& path, Kind kind)
    : sddl_(owner_only_sddl(path, kind)) {
    // The call allocates the descriptor, which the destructor gives back with LocalFree. The
    // attributes point to it, so this object must outlive each use of them.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl_.c_str(), SDDL_REVISION_1, &attributes_.lpSecurityDescriptor, nullptr)) {
        throw FileError(file_error_text(path, GetLastError()));
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.bInheritHandle = FALSE;
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
    LocalFree(attributes_.lpSecurityDescriptor);
}

std::wstring windows_path(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// Moves at most MAX_CALL bytes, so callers loop: a request for 3 GiB gets no more than the first 1
// GiB. True with `got` at 0 means the end of the file, and false a real failure, with the reason
// still in GetLastError.
bool read_some_at(HANDLE file, qint64 offset, char* into, qint64 max, DWORD& got) {
    OVERLAPPED at = at_offset(offset);
    got = 0;
    if (ReadFile(file, into, static_cast<DWORD>(std::min(max, MAX_CALL)), &got, &at)) return true;
    // A positioned read at or past the end fails with this instead of reading nothing.
    return GetLastError() == ERROR_HANDLE_EOF;
}

// Success may cover only part of the data: the caller goes on from offset plus `done`.
bool write_some_at(HANDLE file, qint64 offset, const char* from, qint64 max, DWORD& done) {
    OVERLAPPED at = at_offset(offset);
    done = 0;
    return WriteFile(file, from, static_cast<DWORD>(std::min(max, MAX_CALL)), &done, &at);
}

QString file_error_text(const QString& path, DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return with_path(path, reason_text(Reason::DiskFull));
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return with_path(path, reason_text(Reason::NoPermission));
        case ERROR_WRITE_PROTECT:
            return with_path(path, reason_text(Reason::ReadOnly));
        case ERROR_FILENAME_EXCED_RANGE:
            return with_path(path, reason_text(Reason::NameTooLong));
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return with_path(path, reason_text(Reason::NotFound));
        case ERROR_CRC:
        case ERROR_IO_DEVICE:
            return with_path(path, reason_text(Reason::Io));
        default:
            return with_path(path, qt_error_string(static_cast<int>(error)));
    }
}

#else

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

// Walks down from "/" one folder at a time, each opened relative to the one before with
// O_NOFOLLOW. A single open of the whole path would apply that flag to its last part only. For
// "/a/b/f.txt" it opens "/", "a" and "b", and returns the descriptor of "b" with the name "f.txt".
// On failure the folder is not ok and `error` says why.
FolderOfPath open_folder_of(const QString& path) {
    constexpr int FLAGS = FOLDER_ACCESS | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    FolderOfPath reached;
    // cleanPath resolves "." and ".." as text, so the steps below only ever lead downwards.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QByteArrayList steps = QFile::encodeName(absolute).split('/');
    steps.removeAll(QByteArray());
    // The path is "/" itself: it has no name to open in a folder, so it is reported as a folder.
    if (steps.isEmpty()) {
        reached.error = EISDIR;
        return reached;
    }
    reached.name = steps.takeLast();
    Descriptor folder(::open("/", FLAGS));
    if (!folder.ok()) reached.error = errno;
    for (const QByteArray& step : steps) {
        if (!folder.ok()) break;
        Descriptor next(::openat(folder.get(), step.constData(), FLAGS));
        // errno is saved at once, before a later call can change it. The failed descriptor then
        // becomes `folder`, which ends the loop at its next check.
        if (!next.ok()) reached.error = errno;
        folder = std::move(next);
    }
    reached.folder = std::move(folder);
    return reached;
}

QString file_error_text(const QString& path, int error_number) {
    switch (error_number) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return with_path(path, reason_text(Reason::DiskFull));
        case EACCES:
        case EPERM:
            return with_path(path, reason_text(Reason::NoPermission));
        case EROFS:
            return with_path(path, reason_text(Reason::ReadOnly));
        case ENAMETOOLONG:
            return with_path(path, reason_text(Reason::NameTooLong));
        case ENOENT:
            return with_path(path, reason_text(Reason::NotFound));
        case EISDIR:
            return with_path(path, reason_text(Reason::Folder));
        case EIO:
            return with_path(path, reason_text(Reason::Io));
        default:
            return with_path(path, QString::fromLocal8Bit(std::strerror(error_number)));
    }
}

#endif

// Only builds a name and creates nothing. Six random bytes become twelve hex digits, as in
// "/.kv-0a1b2c3d4e5f.tmp" after the folder.
QString temp_name_in(const QString& folder) {
    return folder + QStringLiteral("/.kv-") + QString::fromLatin1(random_bytes(6).toHex()) +
           QStringLiteral(".tmp");
}

QString not_regular_file_text(const QString& path) {
    return QStringLiteral("%1: 通常のファイルではありません。").arg(QDir::toNativeSeparators(path));
}

}  // namespace kessvane::platform
