/*
 * Sets up two sibling folders that hold a file of the same name, and lists changes that put a link
 * to the outside one in place of the file or folder being walked. After a change, a test can
 * compare outside_now() with outside_before to see whether anything was written through the link,
 * and ask copied_inside whether given bytes turned up in a file under a root.
 */
#include "support/walked_races.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "support/test_env.h"

namespace kessvane::test {

WalkedRaceFixture::WalkedRaceFixture(const QString& root, const QString& name,
                                     const QByteArray& inside)
    : folder(QDir(root).filePath(QStringLiteral("共有"))),
      file(QDir(folder).filePath(name)),
      outside(QDir(root).filePath(QStringLiteral("外"))),
      outside_file(QDir(outside).filePath(name)) {
    write_bytes(file, inside);
    write_bytes(outside_file, OUTSIDE_BYTES);
    write_bytes(QDir(outside).filePath(QStringLiteral("other.txt")), "other");
    // Taken last, so that it holds both files written above.
    outside_before = outside_now();
}

std::map<QString, QByteArray> WalkedRaceFixture::outside_now() const {
    std::map<QString, QByteArray> found;
    // Hidden and System bring in dot files and broken links. Links to folders are listed but not
    // entered.
    QDirIterator it(outside, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(outside).relativeFilePath(info.filePath());
        // Asked first because isFile() follows links; a link is recorded by its target, so
        // replacing a file with a link shows up as a difference.
        if (info.isSymLink()) {
            found[name] = "-> " + QFile::encodeName(info.symLinkTarget());
        } else if (info.isFile()) {
            found[name] = read_bytes(info.filePath());
        }
    }
    return found;
}

bool WalkedRaceFixture::copied_inside(const QString& root, const QByteArray& bytes) const {
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The added slash keeps a sibling whose name merely begins like the outside folder in the
        // search. The prefix matches only if the fixture's root was an absolute path.
        if (info.isSymLink() || info.absoluteFilePath().startsWith(outside + u'/')) continue;
        if (read_bytes(info.filePath()) == bytes) return true;
    }
    return false;
}

const std::vector<WalkedRace>& walked_races() {
    static const std::vector<WalkedRace> races = {
        {"file swapped for a link",
         [](const WalkedRaceFixture& f) {
             ASSERT_TRUE(QDir().rename(f.file, f.file + QStringLiteral(".moved")));
             ASSERT_TRUE(QFile::link(f.outside_file, f.file));
         }},
        {"folder swapped for a link",
         [](const WalkedRaceFixture& f) {
             // As both folders hold the same file name, f.file leads to outside_file once the link
             // is in place.
             ASSERT_TRUE(QDir().rename(f.folder, f.folder + QStringLiteral(".moved")));
             ASSERT_TRUE(QFile::link(f.outside, f.folder));
         }},
    };
    return races;
}

}  // namespace kessvane::test
