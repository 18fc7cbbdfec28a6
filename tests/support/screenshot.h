#pragma once
// For the record of how a window looks: with KV_SCREENSHOT_DIR set, a GUI test saves what a
// widget shows at that moment as <dir>/<name>.png. Nothing otherwise. Only for GUI tests.

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace kessvane::test {

inline void save_screenshot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    widget.window()->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

}  // namespace kessvane::test
