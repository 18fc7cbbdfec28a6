// Showing a folder in the desktop's file manager: a program started with QProcess, Qt Core only.
#include "platform/open_folder.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

namespace kessvane::platform {

bool open_folder_in_file_manager(const QString& folder) {
#if defined(_WIN32)
    const QString opener = QStringLiteral("explorer.exe");
    const QString argument = QDir::toNativeSeparators(folder);
#elif defined(__APPLE__)
    const QString opener = QStringLiteral("open");
    const QString argument = folder;
#else
    const QString opener = QStringLiteral("xdg-open");
    const QString argument = folder;
#endif
    QProcess process;
    process.start(opener, {argument});
    if (!process.waitForStarted()) return false;
    process.waitForFinished(-1);
    return true;
}

}  // namespace kessvane::platform
