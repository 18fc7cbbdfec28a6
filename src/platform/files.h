#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <initializer_list>

namespace kessvane::platform {

// Reads a whole file; throws Error naming the path and the reason.
QByteArray read_file(const QString& path);

// Replaces `path` atomically (AtomicFile): a crash leaves the old file or the new one, and a
// symbolic link at `path` is replaced, not written through.
// `owner_only` creates the file readable and writable by its owner alone (0600).
void write_file_atomic(const QString& path, const QByteArray& data, bool owner_only = false);
// The same for a file made of several pieces, written one after the other without joining them.
void write_file_atomic(const QString& path, std::initializer_list<QByteArrayView> pieces,
                       bool owner_only = false);

}  // namespace kessvane::platform
