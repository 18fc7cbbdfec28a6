#pragma once

#include <QString>
#include <QtGlobal>

class QFile;

namespace kessvane::platform {

class Work;

// Overwriting a file's bytes in place before it is removed, so that a removed secret or
// source file does not stay readable on the disk. That holds where the file system writes a
// file's blocks in place (a hard disk with ext4 or NTFS, say); copy-on-write file systems,
// SSDs, snapshots and synced folders keep the old bytes elsewhere, out of reach of any overwrite.

inline constexpr qint64 SECURE_OVERWRITE_CHUNK = 1048576;
// More passes add nothing on any disk made this century; the bound keeps a mistyped count from
// running for hours.
inline constexpr long long SECURE_OVERWRITE_MAX_PASSES = 35;

// Overwrites the file `passes` times (1 to SECURE_OVERWRITE_MAX_PASSES) with random bytes,
// then truncates it. Never fails: a file that cannot be opened is left as it is, for the
// removal to report.
void secure_overwrite(const QString& path, long long passes = 1,
                      qint64 chunk_size = SECURE_OVERWRITE_CHUNK);
// The same, reporting every pass's bytes to `work`; CancelledError stops it between chunks
// (the file is then partly overwritten and still there).
void secure_overwrite(const QString& path, long long passes, const Work& work,
                      qint64 chunk_size = SECURE_OVERWRITE_CHUNK);
// The passes and the truncation on a file already open for writing, whose first `size` bytes
// are overwritten; false when a write failed and the rest was left undone.
bool overwrite_and_truncate(QFile& file, qint64 size, long long passes, const Work& work,
                            qint64 chunk_size = SECURE_OVERWRITE_CHUNK);
// Adds owner-write permission; never fails.
void make_owner_writable(const QString& path);
// One pass over the first `size` bytes of an open file, then write-through.
bool overwrite_pass(QFile& file, qint64 size, qint64 chunk_size);
bool overwrite_pass(QFile& file, qint64 size, qint64 chunk_size, const Work& work);

}  // namespace kessvane::platform
