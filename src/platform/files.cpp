/*
 * Reads a file whole into memory, or replaces one through AtomicFile.
 */
#include "platform/files.h"

#include <QDir>
#include <QFile>

#include "platform/atomic_file.h"
#include "platform/big_buffer.h"
#include "platform/errors.h"

namespace kessvane::platform {

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    const qint64 size = file.size();
    QByteArray data;
    // Sequential devices and files reporting size 0 skip this step and are read entirely by
    // readAll() below.
    if (!file.isSequential() && size > 0) {
        // Read straight into a buffer of the file's size: no growth, no second copy.
        data = big_buffer(static_cast<qsizetype>(size));
        const qint64 got = file.read(data.data(), size);
        // A file that shrank gives fewer bytes than its size, and the unused end is cut off. After
        // a failed read the buffer is left alone, since the error check below throws.
        if (got >= 0) data.truncate(static_cast<qsizetype>(got));
    }
    if (file.error() == QFileDevice::NoError) data += file.readAll();  // a file that grew
    if (file.error() != QFileDevice::NoError) {
        throw Error(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    return data;
}

void write_file_atomic(const QString& path, const QByteArray& data, FileMode mode) {
    write_file_atomic(path, {QByteArrayView(data)}, mode);
}

void write_file_atomic(const QString& path, std::initializer_list<QByteArrayView> pieces,
                       FileMode mode) {
    // commit() comes last, so an exception from any write() skips it.
    AtomicFile file(path, mode);
    for (QByteArrayView piece : pieces) file.write(piece);
    file.commit();
}

}  // namespace kessvane::platform
