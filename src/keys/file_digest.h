#pragma once

#include <QByteArray>
#include <QString>

namespace kessvane::platform {
class Work;
}

namespace kessvane::keys {

// SHA-256 of a whole file, read in slices so that a large file needs no buffer of its size.
// Throws Error naming the path and the reason when the file cannot be read.
QByteArray sha256_of_file(const QString& path, const platform::Work& work);

}  // namespace kessvane::keys
