#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace kessvane::test {

// Points APPDATA at a fresh temporary folder for the lifetime of the object and restores
// the old value afterwards.
class TempAppData {
public:
    TempAppData();
    ~TempAppData();
    QString root() const { return dir_.path(); }       // the value of APPDATA
    QString app_dir() const;                             // root()/Kessvane
    QString path(const QString& name) const;             // root()/name, for user files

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

// Absolute path of a file in the shared fixtures folder (read-only; copy before use).
QString fixture_path(const QString& name);

}  // namespace kessvane::test
