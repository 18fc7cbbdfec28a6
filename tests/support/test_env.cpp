/*
 * Gives tests a private APPDATA, file helpers that report their failures to GoogleTest, and a
 * check of who may open a path. The platforms part ways in hard_link and only_its_owner_may_open,
 * where Windows goes through Win32 and its access rules instead of link() and mode bits.
 */
#include "test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/terminal_text.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on
#else
#include <unistd.h>
#endif

namespace kessvane::test {

// The environment belongs to the whole process, so overlapping objects must end in reverse order
// of creation, or a stale folder is restored.
TempAppData::TempAppData() {
    // qgetenv returns an empty array for an unset variable as well as an empty one, so whether it
    // was set is kept apart.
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

QString TempAppData::app_dir() const {
    return QDir(dir_.path()).filePath(QStringLiteral("Kessvane"));
}

QString TempAppData::path(const QString& name) const {
    return QDir(dir_.path()).filePath(name);
}

void write_bytes(const QString& path, const QByteArray& data) {
    // The result is not checked here: a folder that could not be made shows up as the failed open
    // below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

QByteArray read_bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded and the caller goes on with empty bytes.
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return f.readAll();
}

bool hard_link(const QString& existing, const QString& new_name) {
#ifdef _WIN32
    // CreateHardLinkW takes the new name first, the reverse of link().
    return CreateHardLinkW(reinterpret_cast<const wchar_t*>(new_name.utf16()),
                           reinterpret_cast<const wchar_t*>(existing.utf16()), nullptr) != 0;
#else
    return ::link(QFile::encodeName(existing).constData(),
                  QFile::encodeName(new_name).constData()) == 0;
#endif
}

#ifdef _WIN32
namespace {
// The file's access rules in SDDL, e.g. "D:P(A;;FA;;;S-1-5-21-…)".
QString access_rules_of(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(reinterpret_cast<const wchar_t*>(native.utf16()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
        // Empty text cannot match the pattern in only_its_owner_may_open, so a path whose rules
        // cannot be read fails the check.
        return {};
    }
    wchar_t* text = nullptr;
    QString rules;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        rules = QString::fromWCharArray(text);
        LocalFree(text);
    }
    // dacl points into this block and must not be freed by itself.
    LocalFree(descriptor);
    return rules;
}
}  // namespace
#endif

bool only_its_owner_may_open(const QString& path) {
#ifdef _WIN32
    // No mode bits here: the rules grant one user everything, the file's or folder's own or
    // inherited from a folder made so (ID), and a folder hands them down (OI, CI).
    // The system itself may keep its access (Wine lists it for a file of mode 0600).
    const QString rules = access_rules_of(path);
    // The anchors make this the whole list: D:P(A;;FA;;;S-1-5-21-1-2-3-1001) matches, but one more
    // entry such as (A;;FR;;;WD) makes it fail. The SY entry may stand before or after the user's.
    static const QRegularExpression owner_only_rules(QStringLiteral(
        R"(^D:P?(\(A;(OI|CI|ID)*;FA;;;SY\))?\(A;(OI|CI|ID)*;FA;;;S-1-5-21-[0-9-]+\)(\(A;(OI|CI|ID)*;FA;;;SY\))?$)"));
    const bool owner_only = owner_only_rules.match(rules).hasMatch();
    if (!owner_only) ADD_FAILURE() << path.toStdString() << ": " << rules.toStdString();
    return owner_only;
#else
    // 0x0077 covers read, write and execute for group (0x0070) and others (0x0007): mode 0600
    // leaves 0, mode 0640 leaves 0x0040. A missing file has no permission bits either, hence the
    // test for existence.
    return QFileInfo::exists(path) &&
           (QFileInfo(path).permissions() & QFile::Permissions::fromInt(0x0077)) == 0;
#endif
}

QString printed(const QString& path) {
    return platform::printable_for_terminal(shown(path));
}

QString fixture_path(const QString& name) {
    return QDir(QStringLiteral(KV_FIXTURES_DIR)).filePath(name);
}

}  // namespace kessvane::test
