#include "platform/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include "platform/errors.h"

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <lmcons.h>
#include <sddl.h>

#include "platform/native_file_internal.h"
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kessvane::platform {

QString app_data_dir() {
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty()) base = QDir::homePath();
    return QDir(base).filePath(QStringLiteral("Kessvane"));
}

namespace {

#ifdef _WIN32
// Gives `path` its owner's rules alone when it has others (made by hand, copied in, or by a
// version that did not set them); what is already so is left untouched. A folder's new rules
// reach the files in it that inherit theirs.
void keep_owner_only(const QString& path, OwnerOnlySecurity::Kind kind) {
    OwnerOnlySecurity wanted(path, kind);
    const std::wstring name = windows_path(path);
    PSECURITY_DESCRIPTOR now = nullptr;
    if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &now) != ERROR_SUCCESS) {
        return;  // opening it says why
    }
    wchar_t* text = nullptr;
    const bool same = ConvertSecurityDescriptorToStringSecurityDescriptorW(
                          now, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr) &&
                      wanted.sddl() == text;
    LocalFree(text);
    LocalFree(now);
    if (same) return;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL rules = nullptr;
    if (GetSecurityDescriptorDacl(wanted.get()->lpSecurityDescriptor, &present, &rules,
                                  &defaulted) &&
        present) {
        SetNamedSecurityInfoW(const_cast<wchar_t*>(name.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, rules, nullptr);
    }
}
#endif

bool make_owner_only_folder(const QString& dir) {
#ifdef _WIN32
    OwnerOnlySecurity owner_only(dir, OwnerOnlySecurity::Kind::Folder);
    return CreateDirectoryW(windows_path(dir).c_str(), owner_only.get()) || QFileInfo(dir).isDir();
#else
    constexpr QFile::Permissions OWNER_ONLY = QFile::ReadOwner | QFile::WriteOwner |
                                              QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                                              QFile::ExeUser;
    return QDir().mkdir(dir, OWNER_ONLY) || QFileInfo(dir).isDir();
#endif
}

}  // namespace

QString ensure_app_data_dir() {
    QString dir = app_data_dir();
    // Made owner-only from the start, so that there is no moment in which others may enter.
    // On Windows the folder's own rules say so, and the files made in it inherit them.
    const bool made = QDir().mkpath(QFileInfo(dir).absolutePath()) &&
                      (QFileInfo(dir).isDir() || make_owner_only_folder(dir));
    if (!made) {
        throw Error(
            QStringLiteral("%1: フォルダを作成できません").arg(QDir::toNativeSeparators(dir)));
    }
#ifdef _WIN32
    keep_owner_only(dir, OwnerOnlySecurity::Kind::Folder);
#else
    struct stat st {};
    const QByteArray name = QFile::encodeName(dir);
    if (::stat(name.constData(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(name.constData(), st.st_mode & 0700);
#endif
    return dir;
}

void make_owner_only_file(const QString& path) {
#ifdef _WIN32
    OwnerOnlySecurity owner_only(path, OwnerOnlySecurity::Kind::File);
    const HANDLE file =
        CreateFileW(windows_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    owner_only.get(), OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;  // opening the database says why
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain = GetFileInformationByHandle(file, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    CloseHandle(file);
    if (!created && plain) keep_owner_only(path, OwnerOnlySecurity::Kind::File);
#else
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;  // opening the database says why
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0600);
    ::close(fd);
#endif
}

QString user_name() {
#ifdef _WIN32
    wchar_t buf[UNLEN + 1];
    DWORD len = UNLEN + 1;
    if (GetUserNameW(buf, &len)) return QString::fromWCharArray(buf);
#else
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) {
        return QString::fromLocal8Bit(pw->pw_name);
    }
#endif
    for (const char* var : {"LOGNAME", "USER", "LNAME", "USERNAME"}) {
        QString value = qEnvironmentVariable(var);
        if (!value.isEmpty()) return value;
    }
    throw Error(QStringLiteral("ユーザー名を取得できません"));
}

}  // namespace kessvane::platform
