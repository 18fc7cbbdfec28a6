#pragma once

#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QString>

namespace kessvane::test {

// Makes a file or folder unwritable for the lifetime of the object (see ok()). Permission bits do
// not stop root, so as root the immutable attribute is used instead.
class WriteProtect {
public:
    explicit WriteProtect(const QString& path) : path_(path) {
        if (geteuid() == 0) {
            ok_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path_}) == 0;
        } else {
            old_ = QFile::permissions(path_);
            ok_ = QFile::setPermissions(
                path_, old_ & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                QFileDevice::WriteGroup | QFileDevice::WriteOther));
        }
    }
    // False where the file system cannot do it (no immutable attribute on overlayfs or tmpfs).
    bool ok() const { return ok_; }
    ~WriteProtect() {
        if (!ok_) return;
        if (geteuid() == 0) {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
        } else {
            QFile::setPermissions(path_, old_);
        }
    }
    WriteProtect(const WriteProtect&) = delete;
    WriteProtect& operator=(const WriteProtect&) = delete;

private:
    QString path_;
    QFileDevice::Permissions old_;
    bool ok_ = false;
};

}  // namespace kessvane::test
