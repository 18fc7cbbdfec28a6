// File association on Linux: the desktop entry, the MIME types and the icon, installed into a
// temporary prefix and checked with the freedesktop tools that file managers rely on.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/test_env.h"

namespace kessvane {
namespace {

using namespace Qt::Literals::StringLiterals;

struct ToolRun {
    int status = -1;
    QString output;
};

ToolRun run(const QString& program, const QStringList& args,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    ToolRun result;
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        result.output = program + u" is not installed (scripts/install-deps.sh installs it)"_s;
        return result;
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(120000);
    if (p.exitStatus() == QProcess::NormalExit) result.status = p.exitCode();
    result.output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return result;
}

TEST(FileAssociation, DesktopEntryInTheSourceTreeIsValid) {
    const ToolRun r = run(u"desktop-file-validate"_s,
                          {QStringLiteral(KV_SOURCE_DIR "/resources/kessvane.desktop")});
    EXPECT_EQ(r.status, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.isEmpty()) << r.output.toStdString();
}

class InstalledAssociation : public ::testing::Test {
protected:
    void SetUp() override {
        const ToolRun install =
            run(u"cmake"_s, {u"--install"_s, QStringLiteral(KV_BUILD_DIR), u"--component"_s,
                             u"desktop"_s, u"--prefix"_s, prefix.path()});
        ASSERT_EQ(install.status, 0) << install.output.toStdString();
        const ToolRun mime = run(u"update-mime-database"_s, {share(u"mime"_s)});
        ASSERT_EQ(mime.status, 0) << mime.output.toStdString();
        const ToolRun apps = run(u"update-desktop-database"_s, {share(u"applications"_s)});
        ASSERT_EQ(apps.status, 0) << apps.output.toStdString();

        // Only the temporary prefix and the system's base types; xdg-mime asks GIO.
        env.insert(u"XDG_DATA_HOME"_s, share({}));
        env.insert(u"XDG_DATA_DIRS"_s, u"/usr/share"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, QDir(prefix.path()).filePath(u"config"_s));
        env.insert(u"XDG_CURRENT_DESKTOP"_s, u"GNOME"_s);
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    }

    QString share(const QString& sub) const {
        return QDir(prefix.path()).filePath(u"share/"_s + sub);
    }
    QString file_type(const QString& path) const {
        const ToolRun r = run(u"xdg-mime"_s, {u"query"_s, u"filetype"_s, path}, env);
        EXPECT_EQ(r.status, 0) << r.output.toStdString();
        return r.output.trimmed();
    }

    QTemporaryDir prefix;
    QTemporaryDir files;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

TEST_F(InstalledAssociation, EntryStartsTheInstalledProgramWithTheFilePath) {
    const QString entry = share(u"applications/kessvane.desktop"_s);
    const ToolRun r = run(u"desktop-file-validate"_s, {entry});
    EXPECT_EQ(r.status, 0) << r.output.toStdString();
    const QString text = QString::fromUtf8(test::read_bytes(entry));
    EXPECT_TRUE(text.contains(u"\nExec=\""_s + prefix.path() + u"/bin/Kessvane\" %f\n"_s))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(u"\nMimeType=application/x-kessvane-vqel;application/x-kessvane-rqel;\n"_s));

    for (int size : {48, 256}) {
        const QImage icon(share(u"icons/hicolor/%1x%1/apps/kessvane.png"_s.arg(size)));
        EXPECT_EQ(icon.size(), QSize(size, size));
    }
}

TEST_F(InstalledAssociation, ContainersGetOurTypesInAnyLetterCase) {
    const QByteArray xz = test::read_bytes(test::fixture_path(u"greeting.txt.vqel"_s));
    const struct {
        QString name;
        QString type;
    } cases[] = {
        {u"report.pdf.vqel"_s, u"application/x-kessvane-vqel"_s},
        {u"REPORT.VQEL"_s, u"application/x-kessvane-vqel"_s},
        {u"photo.jpg.rqel"_s, u"application/x-kessvane-rqel"_s},
        {u"Photo.RqEl"_s, u"application/x-kessvane-rqel"_s},
    };
    for (const auto& c : cases) {
        const QString path = QDir(files.path()).filePath(c.name);
        test::write_bytes(path, xz);
        EXPECT_EQ(file_type(path), c.type) << c.name.toStdString();
    }
    // The audio form is opened from the main window only.
    const QString wav = QDir(files.path()).filePath(u"x.vqelwav"_s);
    test::write_bytes(wav, xz);
    EXPECT_FALSE(file_type(wav).startsWith(u"application/x-kessvane"_s));

    for (const QString& type :
         {u"application/x-kessvane-vqel"_s, u"application/x-kessvane-rqel"_s}) {
        const ToolRun r = run(u"xdg-mime"_s, {u"query"_s, u"default"_s, type}, env);
        EXPECT_EQ(r.output.trimmed(), u"kessvane.desktop"_s) << type.toStdString();
    }
}

}  // namespace
}  // namespace kessvane
