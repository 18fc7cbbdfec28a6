#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <initializer_list>

#include "platform/atomic_file.h"

namespace kessvane::platform {

// Reads a whole file; throws Error naming the path and the reason.
QByteArray read_file(const QString& path);

// Replaces `path` atomically (AtomicFile): a crash leaves the old file or the new one, and a
// symbolic link at `path` is replaced, not written through.
// `mode` gives the new file's permission bits (FileMode::OwnerOnly: 0600).
void write_file_atomic(const QString& path, const QByteArray& data,
                       FileMode mode = FileMode::Default);
// The same for a file made of several pieces, written one after the other without joining them.
void write_file_atomic(const QString& path, std::initializer_list<QByteArrayView> pieces,
                       FileMode mode = FileMode::Default);

}  // namespace kessvane::platform
