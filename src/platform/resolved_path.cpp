#include "platform/resolved_path.h"

#include <QDir>
#include <QFileInfo>

namespace kessvane::platform {

// Qt's own file API throughout: a path never passes through a conversion in the current
// locale, which would fail on Japanese names under "C".
QString resolved_path(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return info.absoluteFilePath();
    return QDir(folder).filePath(info.fileName());
}

}  // namespace kessvane::platform
