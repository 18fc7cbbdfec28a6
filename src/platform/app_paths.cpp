#include "platform/app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include "platform/errors.h"

#ifdef _WIN32
#include <lmcons.h>
#include <windows.h>
#else
#include <pwd.h>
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
    if (!QDir().mkpath(dir)) {
        throw Error(
            QStringLiteral("%1: フォルダを作成できません").arg(QDir::toNativeSeparators(dir)));
    }
    return dir;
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
