/*
 * Builds a small tree of files and offers a table of ways to change it while other code is at work
 * on the source. A test makes a fresh RaceFixture, runs one entry's change, then compares the
 * files named by kept and untouched with the bytes the entry lists. Some of those names exist only
 * once the change has run, and a change leaves the fixture altered, so each entry needs a fixture
 * of its own.
 */
#include "support/source_races.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "support/test_env.h"

namespace kessvane::test {

namespace {

QString moved(const QString& path) {
    return path + QStringLiteral(".moved");
}

QString in(const QString& folder, const char* name) {
    return QDir(folder).filePath(QString::fromUtf8(name));
}

}  // namespace

// The source path is built from folder, which works because the struct declares folder first.
RaceFixture::RaceFixture(const QString& root)
    : folder(QDir(root).filePath(QStringLiteral("書類"))),
      source(in(folder, "src.txt")),
      other(QDir(root).filePath(QStringLiteral("other.txt"))),
      elsewhere(QDir(root).filePath(QStringLiteral("elsewhere"))) {
    write_bytes(source, RACE_SOURCE_BYTES);
    write_bytes(other, "other contents");
    write_bytes(in(elsewhere, "src.txt"), "elsewhere contents");
}

const std::vector<SourceRace>& source_races() {
    static const std::vector<SourceRace> races = {
        {"source swapped for a link",
         [](const RaceFixture& f) {
             // QFile::link does not replace an existing name, so the source must be moved away
             // first. A failed ASSERT leaves only this lambda; the caller goes on.
             ASSERT_TRUE(QDir().rename(f.source, moved(f.source)));
             ASSERT_TRUE(QFile::link(f.other, f.source));
         },
         [](const RaceFixture& f) { return moved(f.source); }, RACE_SOURCE_BYTES,
         [](const RaceFixture& f) { return f.other; }, "other contents"},
#ifndef _WIN32
        // QFile::link makes a shortcut file on Windows, which no path goes through.
        {"parent folder swapped for a link",
         [](const RaceFixture& f) {
             // Listed before the rename, while f.folder still names the real folder; without a
             // match nothing is copied.
             for (const QString& name : QDir(f.folder).entryList({QStringLiteral("*.vqel*")})) {
                 ASSERT_TRUE(
                     QFile::copy(QDir(f.folder).filePath(name), QDir(f.elsewhere).filePath(name)));
             }
             ASSERT_TRUE(QDir().rename(f.folder, moved(f.folder)));
             ASSERT_TRUE(QFile::link(f.elsewhere, f.folder));
         },
         [](const RaceFixture& f) { return in(moved(f.folder), "src.txt"); }, RACE_SOURCE_BYTES,
         [](const RaceFixture& f) { return in(f.elsewhere, "src.txt"); }, "elsewhere contents"},
#endif
        {"source written to",
         [](const RaceFixture& f) {
             QFile file(f.source);
             ASSERT_TRUE(file.open(QIODevice::Append));
             // The 9 bytes reach the disk at the latest when file is destroyed at the end of the
             // lambda.
             ASSERT_EQ(file.write(" and more"), 9);
         },
         [](const RaceFixture& f) { return f.source; }, RACE_SOURCE_BYTES + " and more",
         [](const RaceFixture& f) { return f.other; }, "other contents"},
        {"second hard link made",
         [](const RaceFixture& f) { ASSERT_TRUE(hard_link(f.source, moved(f.other))); },
         [](const RaceFixture& f) { return f.source; }, RACE_SOURCE_BYTES,
         [](const RaceFixture& f) { return moved(f.other); }, RACE_SOURCE_BYTES},
    };
    return races;
}

}  // namespace kessvane::test
