#include "files.h"

#include "errors.h"

#include <QFile>
#include <QSaveFile>

namespace kessvane {

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    return data;
}

void write_file_atomic(const QString& path, const QByteArray& data, bool owner_only) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    if (owner_only) {
        // The temporary file is the one that becomes `path`: restrict it before any byte lands.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (file.write(data) != data.size() || !file.commit()) {
        QString reason = file.errorString();
        file.cancelWriting();
        throw Error(QStringLiteral("%1: %2").arg(path, reason));
    }
}

}  // namespace kessvane
