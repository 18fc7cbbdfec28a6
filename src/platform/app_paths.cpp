#include "platform/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include "platform/errors.h"

#ifdef _WIN32
#include <lmcons.h>
#include <windows.h>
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

QString ensure_app_data_dir() {
    QString dir = app_data_dir();
    constexpr QFile::Permissions OWNER_ONLY =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
        QFile::WriteUser | QFile::ExeUser;
    // Made owner-only from the start, so that there is no moment in which others may enter.
    const bool made = QDir().mkpath(QFileInfo(dir).absolutePath()) &&
                      (QFileInfo(dir).isDir() || QDir().mkdir(dir, OWNER_ONLY));
    if (!made) {
        throw Error(
            QStringLiteral("%1: フォルダを作成できません").arg(QDir::toNativeSeparators(dir)));
    }
#ifndef _WIN32
    struct stat st {};
    const QByteArray name = QFile::encodeName(dir);
    if (::stat(name.constData(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(name.constData(), st.st_mode & 0700);
#endif
    return dir;
}

void make_owner_only_file([[maybe_unused]] const QString& path) {
#ifndef _WIN32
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
