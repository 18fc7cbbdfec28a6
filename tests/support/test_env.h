#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

// Ends a test whose subject Windows does not have (permission bits, symbolic links, names
// with control characters, a credential store that can be absent, Linux tools as witnesses),
// saying which. The README lists these tests.
// KV_NOT_YET_ON_WINDOWS names a difference found on Windows and not yet mended.
#ifdef _WIN32
#define KV_POSIX_ONLY(reason) GTEST_SKIP() << "POSIX only: " << (reason)
#define KV_NOT_YET_ON_WINDOWS(reason) GTEST_SKIP() << "not yet on Windows: " << (reason)
#else
#define KV_POSIX_ONLY(reason) static_cast<void>(reason)
#define KV_NOT_YET_ON_WINDOWS(reason) static_cast<void>(reason)
#endif

namespace kessvane::test {

// Points APPDATA at a fresh temporary folder for the lifetime of the object and restores
// the old value afterwards.
class TempAppData {
public:
    TempAppData();
    ~TempAppData();
    QString root() const { return dir_.path(); }  // the value of APPDATA
    QString app_dir() const;                      // root()/Kessvane
    QString path(const QString& name) const;      // root()/name, for user files

private:
    QTemporaryDir dir_;
    QByteArray old_;
    bool had_old_ = false;
};

// Writes a file (creating folders), failing the test on error.
void write_bytes(const QString& path, const QByteArray& data);
QByteArray read_bytes(const QString& path);
// A second name for the file at `existing` (a hard link); false when it cannot be made.
bool hard_link(const QString& existing, const QString& new_name);

// True when no one but the owner may read or write the file or folder: no group or other bits,
// or on Windows, rules that grant the current user alone.
bool only_its_owner_may_open(const QString& path);

// A path as the program shows it to a person: with the system's own separators.
inline QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}
// A path as kessvane-cli prints it: with the system's separators, escaped as every name is.
QString printed(const QString& path);

// Absolute path of a file in the shared fixtures folder (read-only; copy before use).
QString fixture_path(const QString& name);

}  // namespace kessvane::test
