// Build-time helper: writes one size of the Windows icon as a PNG for the desktop's icon
// theme, which does not read .ICO files.
// Usage: kv_ico_to_png <input.ico> <output.png> <size>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <cstdio>

namespace {

// The icon's own image of that size when there is one, else its largest image scaled.
QImage image_of_size(QImageReader& reader, int size) {
    QImage best;
    do {
        const QImage image = reader.read();
        if (image.isNull()) continue;
        if (image.width() == size && image.height() == size) return image;
        if (image.width() > best.width()) best = image;
    } while (reader.jumpToNextImage());
    if (best.isNull()) return best;
    return best.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: kv_ico_to_png <input.ico> <output.png> <size>\n");
        return 2;
    }
    bool ok = false;
    const int size = args[3].toInt(&ok);
    QImageReader reader(args[1]);
    const QImage image = ok && size > 0 ? image_of_size(reader, size) : QImage();
    if (image.isNull()) {
        std::fprintf(stderr, "kv_ico_to_png: cannot read %s: %s\n", qPrintable(args[1]),
                     qPrintable(reader.errorString()));
        return 1;
    }
    QDir().mkpath(QFileInfo(args[2]).absolutePath());
    if (!image.save(args[2], "PNG")) {
        std::fprintf(stderr, "kv_ico_to_png: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
