#pragma once
// For the record of how a window looks: with KV_SCREENSHOT_DIR set, a GUI test saves what a
// widget shows at that moment as <dir>/<name>.png. Nothing otherwise. Only for GUI tests.

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace kessvane::test {

inline void save_screenshot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    // Layouts settle first: a label just given a longer text gets its width.
    QCoreApplication::processEvents();
    widget.window()->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

}  // namespace kessvane::test
