/*
 * Maps file names to kinds and back through one suffix table, kind_suffix, without opening the
 * file.
 */
#include "platform/file_kind.h"

namespace kessvane::platform {

QString kind_suffix(FileKind kind) {
    switch (kind) {
        case FileKind::Vqel:
            return QStringLiteral(".vqel");
        case FileKind::VqelWav:
            return QStringLiteral(".vqelwav");
        case FileKind::Rqel:
            return QStringLiteral(".rqel");
        case FileKind::Signature:
            return QStringLiteral(".sig");
        case FileKind::Plain:
            break;
    }
    return QString();
}

FileKind file_kind(const QString& path) {
    // Plain must stay out of this list: its suffix is empty and every path ends with that. Only
    // the end of the name counts, so "a.vqel.sig" is a Signature.
    for (FileKind kind : {FileKind::VqelWav, FileKind::Vqel, FileKind::Rqel, FileKind::Signature}) {
        if (path.endsWith(kind_suffix(kind), Qt::CaseInsensitive)) return kind;
    }
    return FileKind::Plain;
}

ContainerForm container_form(const QString& path) {
    return file_kind(path) == FileKind::VqelWav ? ContainerForm::Wav : ContainerForm::Xz;
}

}  // namespace kessvane::platform
