/*
 * Writes the recovery code and a newline to a new file that only its owner may read and write; a
 * failed write is overwritten, removed and reported as FileError.
 */
#include "auth/recovery_code_file.h"

#include <QFile>

#include "platform/errors.h"
#include "platform/secure_bytes.h"
#include "platform/secure_overwrite.h"

namespace kessvane::auth {

using namespace Qt::Literals::StringLiterals;

void write_recovery_code_file(const QString& path, const QString& code) {
    QFile out(path);
    // NewOnly: created here, never a file or link someone placed there.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw platform::FileError(u"%1: 回復コードを書けません（既にあるファイルには書きません）: %2"_s.arg(
            path, out.errorString()));
    QByteArray bytes = (code + u'\n').toLatin1();
    // The flush belongs to the test: write() may only fill a buffer, so a full disk can show up
    // first here.
    const bool written = out.write(bytes) == bytes.size() && out.flush();
    platform::wipe(bytes);
    out.close();
    if (!written) {
        platform::secure_overwrite(path);
        QFile::remove(path);
        throw platform::FileError(u"%1: 回復コードを書けません"_s.arg(path));
    }
}

}  // namespace kessvane::auth
