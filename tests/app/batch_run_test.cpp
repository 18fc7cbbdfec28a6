// The batch runner behind the runs over several files (the window's drop, the command line's
// --recursive): real trees in a temporary folder, a file swapped for a link between the walk
// and its turn, and runs stopped in the middle.
#include "app/batch_run.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/work.h"
#include "support/test_env.h"

namespace kessvane::test {

using namespace kessvane::platform;
using namespace kessvane::app;
using Kind = FileOutcome::Kind;
namespace {

class BatchRunTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QString file(const QString& name) {
        write_bytes(path(name), name.toUtf8());
        return path(name);
    }
    static QStringList paths_of(const std::vector<OutcomeLine>& lines) {
        QStringList out;
        for (const OutcomeLine& l : lines) out << l.path;
        return out;
    }
    static bool is_text(const QString& path) { return path.endsWith(QStringLiteral(".txt")); }

    QTemporaryDir dir;
};

// One walked run with everything that can happen to a file: done, failed, not taken, a link
// passed over by the walk, a missing path, and a file that became a link before its turn,
// which the step never sees.
TEST_F(BatchRunTest, EveryFileOfAWalkEndsInTheSummaryOnce) {
    const QString a = file(QStringLiteral("木/a.txt"));
    const QString b = file(QStringLiteral("木/b.txt"));
    const QString c = file(QStringLiteral("木/c.txt"));
    file(QStringLiteral("木/d.bin"));
    const QString outside = file(QStringLiteral("外.txt"));
    KV_POSIX_ONLY("a symbolic link in the walked tree");
    const QString link = path(QStringLiteral("木/e.txt"));
    ASSERT_TRUE(QFile::link(outside, link));
    const QString missing = path(QStringLiteral("無い"));

    BatchRun batch = BatchRun::walked(walk_paths({path(QStringLiteral("木")), missing}), is_text,
                                      QStringLiteral("対象外"));
    ASSERT_EQ(batch.files().size(), 3u);
    QStringList stepped;
    batch.run([&](std::size_t i) {
        const QString& p = batch.files()[i].path;
        stepped << p;
        if (p == a) {
            // Between the walk and its turn, c's name comes to lead elsewhere.
            QFile::remove(c);
            QFile::link(outside, c);
            return FileOutcome::done(QStringLiteral("済"));
        }
        return FileOutcome::failed(QStringLiteral("だめ"));
    });

    EXPECT_EQ(stepped, (QStringList{a, b}));
    const BatchSummary& s = batch.summary();
    EXPECT_EQ(paths_of(s.of_kind(Kind::Done)), QStringList{a});
    EXPECT_EQ(paths_of(s.of_kind(Kind::Failed)), (QStringList{missing, b}));
    EXPECT_EQ(paths_of(s.of_kind(Kind::Skipped)), (QStringList{link, c}));
    EXPECT_FALSE(s.of_kind(Kind::Skipped).back().outcome.text.isEmpty());
    EXPECT_EQ(s.unwanted_count(), 1);
    EXPECT_EQ(s.unwanted_reason(), QStringLiteral("対象外"));
    EXPECT_EQ(batch.unlisted(), 1u);
    EXPECT_TRUE(s.not_reached().isEmpty());
    EXPECT_FALSE(s.all_done());
    EXPECT_EQ(read_bytes(outside), QByteArray("外.txt"));
}

// A run stops after a file when asked to, or at a CancelledError, which goes on to the caller:
// the files not come to (with the cancelled one) are named as not reached, under the names the
// caller gave them.
TEST_F(BatchRunTest, AStoppedRunNamesTheFilesItDidNotReach) {
    const QStringList files{file(QStringLiteral("1")), file(QStringLiteral("2")),
                            file(QStringLiteral("3"))};
    const QStringList shown{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
    std::vector<WalkedFile> found = walk_paths(files).files;

    BatchRun asked(found, true, shown);
    asked.run([](std::size_t) { return FileOutcome::done(); }, [] { return true; });
    EXPECT_EQ(paths_of(asked.summary().lines()), QStringList{shown[0]});
    EXPECT_EQ(asked.summary().not_reached(), (QStringList{shown[1], shown[2]}));
    EXPECT_FALSE(asked.summary().all_done());

    BatchRun cancelled(found, true, shown);
    bool rethrown = false;
    try {
        cancelled.run([](std::size_t i) {
            if (i == 1) throw CancelledError();
            return FileOutcome::done();
        });
    } catch (const CancelledError&) {
        rethrown = true;
    }
    EXPECT_TRUE(rethrown);
    EXPECT_EQ(cancelled.summary().not_reached(), (QStringList{shown[1], shown[2]}));

    BatchRun whole(found, true, shown);
    whole.run([](std::size_t) { return FileOutcome::done(); });
    EXPECT_TRUE(whole.summary().all_done());
}

// Named files are taken as they are: a name that has become a link is still the file named.
TEST_F(BatchRunTest, NamedFilesAreNotCheckedAgain) {
    const QString named = file(QStringLiteral("名.txt"));
    const QString other = file(QStringLiteral("他.txt"));
    BatchRun batch = BatchRun::named({named});
    QFile::remove(named);
    ASSERT_TRUE(QFile::link(other, named));
    int steps = 0;
    batch.run([&](std::size_t) {
        ++steps;
        return FileOutcome::done();
    });
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(batch.summary().all_done());
}

}  // namespace
}  // namespace kessvane::test
