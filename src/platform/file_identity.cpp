/*
 * Asks the system which regular file a name leads to and packs the answer into a FileIdentity that
 * can be compared later. Windows needs an open handle and two queries, while elsewhere a single
 * stat or lstat result holds everything. A failed lookup and anything but a regular file both come
 * back as nothing.
 */
#include "platform/file_identity.h"

#include <QFile>

#include "platform/file_identity_internal.h"

namespace kessvane::platform {

#ifdef _WIN32

// The change time comes only from the second query, the index and link count only from the first.
// `facts` is filled after both succeed, so a false return leaves it untouched.
bool facts_of_handle(HANDLE file, HandleFacts& facts) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(file, &info) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        return false;
    }
    // Windows counts time in ticks of 100 ns; only equality matters here.
    facts.identity = FileIdentity{
        info.dwVolumeSerialNumber,
        (quint64{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
        static_cast<qint64>((quint64{info.nFileSizeHigh} << 32) | info.nFileSizeLow),
        basic.LastWriteTime.QuadPart,
        basic.ChangeTime.QuadPart,
        info.nNumberOfLinks,
    };
    facts.attributes = info.dwFileAttributes;
    return true;
}

std::optional<FileIdentity> identity_of(const QString& path, Links links) {
    // With NoFollow the link itself is opened, so its reparse attribute shows and the check below
    // rejects it; with Follow the handle is the target's.
    const DWORD as_itself = links == Links::NoFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
    // Asking for attributes only, and sharing everything, lets the lookup work while others have
    // the file open. Backup semantics lets a directory open too; its attribute then rules it out.
    const HANDLE h =
        CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | as_itself, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    HandleFacts facts;
    const bool ok = facts_of_handle(h, facts);
    CloseHandle(h);
    const DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (!ok || (facts.attributes & not_plain)) return std::nullopt;
    return facts.identity;
}

#else

namespace {

qint64 nanoseconds(const struct timespec& t) {
    // 2 s and 5 ns become 2000000005; widening first keeps the product in 64 bits.
    return qint64{t.tv_sec} * 1000000000 + t.tv_nsec;
}

}  // namespace

FileIdentity identity_of_stat(const struct stat& st) {
#ifdef __APPLE__
    const struct timespec& modified = st.st_mtimespec;
    const struct timespec& changed = st.st_ctimespec;
#else
    const struct timespec& modified = st.st_mtim;
    const struct timespec& changed = st.st_ctim;
#endif
    return FileIdentity{
        static_cast<quint64>(st.st_dev),
        static_cast<quint64>(st.st_ino),
        static_cast<qint64>(st.st_size),
        nanoseconds(modified),
        nanoseconds(changed),
        static_cast<quint64>(st.st_nlink),
    };
}

std::optional<FileIdentity> identity_of(const QString& path, Links links) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    const int got =
        links == Links::Follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st);
    if (got != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identity_of_stat(st);
}

#endif

}  // namespace kessvane::platform
