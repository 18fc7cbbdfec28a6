#include "files.h"

#include <QFile>
#include <QSaveFile>

#include "big_buffer.h"
#include "errors.h"

namespace kessvane {

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    const qint64 size = file.size();
    QByteArray data;
    if (!file.isSequential() && size > 0) {
        // Read straight into a buffer of the file's size: no growth, no second copy.
        data = big_buffer(static_cast<qsizetype>(size));
        const qint64 got = file.read(data.data(), size);
        if (got >= 0) data.truncate(static_cast<qsizetype>(got));
    }
    if (file.error() == QFileDevice::NoError) data += file.readAll();  // a file that grew
    if (file.error() != QFileDevice::NoError) {
        throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    return data;
}

void write_file_atomic(const QString& path, const QByteArray& data, bool owner_only) {
    write_file_atomic(path, {QByteArrayView(data)}, owner_only);
}

void write_file_atomic(const QString& path, std::initializer_list<QByteArrayView> pieces,
                       bool owner_only) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    if (owner_only) {
        // The temporary file is the one that becomes `path`: restrict it before any byte lands.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    bool written = true;
    for (QByteArrayView piece : pieces) {
        if (file.write(piece.data(), piece.size()) != piece.size()) {
            written = false;
            break;
        }
    }
    if (!written || !file.commit()) {
        QString reason = file.errorString();
        file.cancelWriting();
        throw Error(QStringLiteral("%1: %2").arg(path, reason));
    }
}

}  // namespace kessvane
