// The folder walk behind the commands over whole folders: real trees in a temporary folder,
// Japanese names, links that must not be followed, special files and missing paths.
#include "platform/folder_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "support/test_env.h"

namespace kessvane::test {

using namespace kessvane::platform;
namespace {

class FolderWalkTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QString file(const QString& name) {
        write_bytes(path(name), name.toUtf8());
        return path(name);
    }
    static QStringList paths_of(const std::vector<WalkedFile>& files) {
        QStringList out;
        for (const WalkedFile& f : files) out << f.path;
        return out;
    }
    static QStringList paths_of(const std::vector<WalkNote>& notes) {
        QStringList out;
        for (const WalkNote& n : notes) {
            EXPECT_FALSE(n.reason.isEmpty()) << n.path.toStdString();
            out << n.path;
        }
        return out;
    }

    QTemporaryDir dir;
};

TEST_F(FolderWalkTest, FindsEveryRegularFileOnceAndFollowsNoLink) {
    const QString a = file(QStringLiteral("木/a.txt"));
    const QString hidden = file(QStringLiteral("木/.隠し"));
    const QString deep = file(QStringLiteral("木/下の階/さらに下/報告書.pdf"));
    const QString outside = file(QStringLiteral("外/秘密.txt"));
    QDir().mkpath(path(QStringLiteral("木/空")));
    // A link to a file, to a folder outside the tree, and one back up (a loop).
    ASSERT_TRUE(QFile::link(outside, path(QStringLiteral("木/リンク.txt"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("外")), path(QStringLiteral("木/外へ"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("木")), path(QStringLiteral("木/下の階/上へ"))));
    const QString fifo = path(QStringLiteral("木/管"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const FolderWalk walk = walk_paths({path(QStringLiteral("木"))});
    EXPECT_EQ(paths_of(walk.files), (QStringList{hidden, a, deep}));
    QStringList skipped = paths_of(walk.skipped);
    skipped.sort();
    QStringList expected{path(QStringLiteral("木/リンク.txt")), path(QStringLiteral("木/外へ")),
                         path(QStringLiteral("木/下の階/上へ")), fifo};
    expected.sort();
    EXPECT_EQ(skipped, expected);
    EXPECT_TRUE(walk.unreadable.empty());
}

TEST_F(FolderWalkTest, NamedFilesAreTakenAsTheyAreAndMissingOnesAreReported) {
    const QString a = file(QStringLiteral("a.txt"));
    const QString b = file(QStringLiteral("フォルダ/b.txt"));
    const QString link = path(QStringLiteral("named-link.txt"));
    ASSERT_TRUE(QFile::link(a, link));
    const QString missing = path(QStringLiteral("消えた.txt"));

    const FolderWalk walk = walk_paths({a, missing, path(QStringLiteral("フォルダ")), link});
    // A link the user named is what the user meant.
    EXPECT_EQ(paths_of(walk.files), (QStringList{a, b, link}));
    EXPECT_EQ(paths_of(walk.unreadable), QStringList{missing});
    EXPECT_TRUE(walk.skipped.empty());
}

TEST_F(FolderWalkTest, AFolderThatCannotBeListedIsReportedNotPassedBy) {
    if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    const QString a = file(QStringLiteral("開く/a.txt"));
    file(QStringLiteral("閉じた/b.txt"));
    const QString closed = path(QStringLiteral("閉じた"));
    ASSERT_TRUE(QFile::setPermissions(closed, QFileDevice::Permissions()));
    const FolderWalk walk = walk_paths({dir.path()});
    QFile::setPermissions(closed,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(paths_of(walk.files), QStringList{a});
    EXPECT_EQ(paths_of(walk.unreadable), QStringList{closed});
}

// Between the walk and the work on each file, the tree may change. A file whose name now leads to
// a link or to another file is not worked on, with the reason; one still there is, whatever was
// written to it, and one that has gone is left to the work to report.
TEST_F(FolderWalkTest, AFileThatIsNoLongerTheOneFoundIsToldApart) {
    struct Case {
        const char* name;
        void (*change)(const QString& found, const QString& other);
        bool changed;
    };
    const Case cases[] = {
        {"untouched", [](const QString&, const QString&) {}, false},
        {"written to",
         [](const QString& found, const QString&) { write_bytes(found, "new contents"); }, false},
        {"gone", [](const QString& found, const QString&) { QFile::remove(found); }, false},
        {"swapped for a link to another file",
         [](const QString& found, const QString& other) {
             QFile::remove(found);
             QFile::link(other, found);
         },
         true},
        {"another file renamed over it",
         [](const QString& found, const QString& other) {
             ::rename(QFile::encodeName(other).constData(), QFile::encodeName(found).constData());
         },
         true},
        {"parent folder swapped for a link",
         [](const QString& found, const QString& other) {
             const QString folder = QFileInfo(found).path();
             QDir().rename(folder, folder + QStringLiteral(".moved"));
             QFile::link(QFileInfo(other).path(), folder);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString found_path = QDir(root.path()).filePath(QStringLiteral("木/下/a.txt"));
        const QString other = QDir(root.path()).filePath(QStringLiteral("外/a.txt"));
        write_bytes(found_path, "contents");
        write_bytes(other, "other");
        const FolderWalk walk = walk_paths({QDir(root.path()).filePath(QStringLiteral("木"))});
        ASSERT_EQ(walk.files.size(), 1u);
        c.change(found_path, other);
        const std::optional<QString> why = changed_since_walk(walk.files[0]);
        EXPECT_EQ(why.has_value(), c.changed);
        EXPECT_FALSE(why.value_or(QStringLiteral("-")).isEmpty());
    }
    // A link the user named is followed, as it was by the walk: only where it leads counts.
    const QString a = file(QStringLiteral("a.txt"));
    const QString b = file(QStringLiteral("b.txt"));
    const QString named = path(QStringLiteral("named"));
    ASSERT_TRUE(QFile::link(a, named));
    const FolderWalk walk = walk_paths({named});
    ASSERT_EQ(walk.files.size(), 1u);
    EXPECT_FALSE(changed_since_walk(walk.files[0]));
    ASSERT_TRUE(QFile::remove(named));
    ASSERT_TRUE(QFile::link(b, named));
    EXPECT_TRUE(changed_since_walk(walk.files[0]));
}

}  // namespace
}  // namespace kessvane::test
