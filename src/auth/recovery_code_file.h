#pragma once

#include <QString>

namespace kessvane::auth {

// A recovery code written to a file the person named, for when there is no terminal to show it
// on: the file is created for it alone, readable by its owner only (0600), and never replaces a
// file or link already there (FileError; nothing written).
void write_recovery_code_file(const QString& path, const QString& code);

}  // namespace kessvane::auth
