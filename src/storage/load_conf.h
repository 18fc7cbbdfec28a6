#pragma once

#include <QString>
#include <optional>

class QFile;

#include "platform/context.h"

namespace kessvane {

// config.ini in the application data directory: source-file disposal after encryption.

bool ensure_config();  // true when it created the file
void set_security_defaults_if_unset(std::optional<bool> secure_delete,
                                    std::optional<long long> secure_passes);
QString load_config();  // the delete mode text; "ask" when unset; throws on a bad file

// Disposes of `filepath` as `mode` says ("none", "auto", "ask"); shows its own boxes.
// A failed removal propagates as Error.
void delete_file(Context& ctx, const QString& filepath, const QString& mode);

bool is_secure_delete_enabled();
long long secure_delete_passes();

// Module-private steps, declared here for their tests.

inline constexpr qint64 SECURE_OVERWRITE_CHUNK = 1048576;

QString _conf_path();  // creates the application data directory when missing
// Removes the file at an absolute path, overwriting it first when secure deletion is on.
// A missing file is no failure; a refused removal throws Error.
void _do_delete(const QString& path);
// Overwrites the file `passes` times with random bytes, then truncates it; never fails.
void _secure_overwrite(const QString& path, long long passes = 1,
                       qint64 chunk_size = SECURE_OVERWRITE_CHUNK);
void _make_writable(const QString& path);  // adds owner-write; never fails
// One overwrite pass over the first `size` bytes of an open file, then write-through.
bool _overwrite_pass(QFile& file, qint64 size, qint64 chunk_size);

}  // namespace kessvane
