#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kessvane::test {

TempAppData::TempAppData() {
    had_old_ = qEnvironmentVariableIsSet("APPDATA");
    old_ = qgetenv("APPDATA");
    qputenv("APPDATA", QFile::encodeName(dir_.path()));
}

TempAppData::~TempAppData() {
    if (had_old_)
        qputenv("APPDATA", old_);
    else
        qunsetenv("APPDATA");
}

QString TempAppData::app_dir() const { return QDir(dir_.path()).filePath(QStringLiteral("Kessvane")); }

QString TempAppData::path(const QString& name) const { return QDir(dir_.path()).filePath(name); }

void write_bytes(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

QByteArray read_bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return f.readAll();
}

bool hard_link(const QString& existing, const QString& new_name) {
#ifdef _WIN32
    return CreateHardLinkW(reinterpret_cast<const wchar_t*>(new_name.utf16()),
                           reinterpret_cast<const wchar_t*>(existing.utf16()), nullptr) != 0;
#else
    return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(new_name).constData()) == 0;
#endif
}

QString fixture_path(const QString& name) {
    return QDir(QStringLiteral(KV_FIXTURES_DIR)).filePath(name);
}

}  // namespace kessvane::test
