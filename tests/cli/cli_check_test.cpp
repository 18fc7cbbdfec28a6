// kessvane-cli check on password-mode containers: every layer read back without the password,
// one line per file, a summary, JSON for scripts, and bad input that never stops the run.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli_runner.h"
#include "container/container_core.h"
#include "container/container_format.h"
#include "platform/work.h"
#include "storage/settings_db.h"
#include "support/test_env.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::container;
using namespace kessvane::storage;
using namespace kessvane::test;

namespace {

// Runs the check command over containers sealed on the spot, copied fixtures, damaged files and
// paths that are no container, and compares exit code, table, JSON and summary with what was put
// on disk. Each test first builds its files with sealed() and copy_fixture(), then calls
// run_cli(), then picks single rows out of the table with line_of(). Exit code 0 stands for all
// healthy, 1 for at least one bad file, 2 for a command line that cannot be used.
class CliCheck : public ::testing::Test {
protected:
    // Without a settings row the login is required, and the check runs feed no master password, so
    // the switch is stored as off before each test body.
    void SetUp() override { save_master_password_setting(false); }

    // A container sealed the way the program seals them, at `dir`/`name` + its suffix.
    QString sealed(const QString& dir, const QString& name, bool wav = false) {
        QDir().mkpath(dir);
        const QString source = QDir(dir).filePath(name);
        write_bytes(source, QByteArray(70000, 'c'));
        // The path comes from the result, so the suffix that goes with the chosen form is not
        // spelled out here.
        const QString path =
            encrypt_container({source, "pw", QStringLiteral("メモ"),
                               wav ? platform::ContainerForm::Wav : platform::ContainerForm::Xz},
                              Work())
                .path;
        QFile::remove(source);
        return path;
    }
    // Works on a copy, so the shared fixture stays as it is. QFile::copy does not overwrite: a
    // name can be copied into the same folder only once. A failed copy is recorded, but the path
    // is still returned.
    QString copy_fixture(const QString& name, const QString& dir) {
        QDir().mkpath(dir);
        const QString p = QDir(dir).filePath(name);
        EXPECT_TRUE(QFile::copy(fixture_path(name), p));
        return p;
    }
    // The line of the table that names `path`.
    static QString line_of(const CliResult& r, const QString& path) {
        for (const QString& line : r.out.split(u'\n')) {
            // The two blanks that end the path column belong to the match; without them a path
            // would also match the row of a longer path that begins the same way.
            if (line.startsWith(printed(path) + QStringLiteral("  "))) return line;
        }
        // A text that names the path makes the caller's comparison fail with a readable message,
        // where an empty string would not tell which row was absent.
        return QStringLiteral("(no line for %1)").arg(path);
    }

    TempAppData env;
};

}  // namespace

TEST_F(CliCheck, AFolderTreeGetsOneLinePerContainerAndASummary) {
    const QString root = env.path(QStringLiteral("tree"));
    const QString good = sealed(root, QStringLiteral("good.txt"));
    const QString wav = sealed(root, QStringLiteral("tones.bin"), true);
    const QString japanese =
        sealed(QDir(root).filePath(QStringLiteral("書類")), QStringLiteral("報告書 café.txt"));
    const QString tampered = copy_fixture(QStringLiteral("tampered.txt.vqel"), root);
    const QString cut = QDir(root).filePath(QStringLiteral("cut.vqel"));
    // The last 40 bytes are dropped from a copy in memory; good itself stays whole and must still
    // be reported as healthy.
    write_bytes(cut, read_bytes(good).chopped(40));
    // A folder that bears a container's suffix: it must get a row of its own, not be passed over.
    const QString folder = QDir(root).filePath(QStringLiteral("folder.vqel"));
    QDir().mkpath(folder);
    // In a recursive run a file of another kind is left out and does not count; named directly, as
    // in the bad-paths test, it gets a failure row.
    write_bytes(QDir(root).filePath(QStringLiteral("notes.txt")), "not a container");
    // A link to a damaged container elsewhere: not followed, so not listed. (On Windows
    // QFile::link makes a shortcut, an ordinary file, not a link.)
    const QString outside = env.path(QStringLiteral("outside.vqel"));
    // Lies beside the tree, not in it, so only a followed link could bring it into the run, as a
    // seventh file.
    write_bytes(outside, "broken");
#ifndef _WIN32
    QFile::link(outside, QDir(root).filePath(QStringLiteral("link.vqel")));
#endif

    const CliResult r = run_cli({QStringLiteral("check"), QStringLiteral("--recursive"), root});
    EXPECT_EQ(r.exit_code, 1) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // Fatal, because the last line is read below. Skipping empty parts drops the piece after the
    // final line end.
    ASSERT_EQ(lines.size(), 8) << r.out.toStdString();  // header, six files, summary
    // Only the start of the row is compared: path, kind, size, a chain of 1 block and its
    // operation. What follows "Encrypt " is taken from the row itself, since the test cannot know
    // it beforehand. A row without that word yields an empty rest and fails.
    EXPECT_EQ(
        line_of(r, good),
        QStringLiteral("%1  vqel  %2  1  Encrypt ").arg(printed(good)).arg(QFileInfo(good).size()) +
            line_of(r, good).section(QStringLiteral("Encrypt "), 1));
    EXPECT_TRUE(line_of(r, good).endsWith(QStringLiteral("  正常")));
    EXPECT_TRUE(line_of(r, wav).contains(QStringLiteral("  vqelwav  ")));
    EXPECT_TRUE(line_of(r, wav).endsWith(QStringLiteral("  正常")));
    EXPECT_TRUE(line_of(r, japanese).endsWith(QStringLiteral("  正常")));
    EXPECT_TRUE(line_of(r, tampered)
                    .endsWith(QStringLiteral("  異常: ブロックチェーンに不整合があります")));
    EXPECT_TRUE(line_of(r, tampered).contains(QStringLiteral("  2  Decrypt ")))
        << "a chain that does not hold still shows its blocks";
    EXPECT_TRUE(line_of(r, cut).contains(QStringLiteral("  異常: ファイルが途中で切れています")));
    EXPECT_TRUE(line_of(r, folder).endsWith(
        QStringLiteral("  異常: フォルダです（コンテナではありません）")));
    EXPECT_FALSE(r.out.contains(QStringLiteral("link.vqel")));
    // Healthy are good, wav and japanese; bad are tampered, cut and folder: 3 + 3 = 6.
    EXPECT_EQ(lines.last(), QStringLiteral("6 件を確認: 正常 3、異常 3、未検証 0"));
}

TEST_F(CliCheck, JsonForScriptsAndExitZeroWhenAllIsWell) {
    const QString dir = env.path(QStringLiteral("ok"));
    const QString fixture = copy_fixture(QStringLiteral("greeting.txt.vqel"), dir);
    const QString wav = copy_fixture(QStringLiteral("tones.bin.vqelwav"), dir);
    const CliResult r = run_cli({QStringLiteral("check"), QStringLiteral("--json"), fixture, wav});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    QJsonParseError error;
    // The whole of standard output is parsed, so any stray text around the JSON would fail here.
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    const QJsonArray files = doc[QStringLiteral("files")].toArray();
    // Fatal, because both entries are read by index below; they stand in the order of the
    // arguments.
    ASSERT_EQ(files.size(), 2);
    const QJsonObject first = files[0].toObject();
    EXPECT_EQ(first[QStringLiteral("path")].toString(), fixture);
    EXPECT_EQ(first[QStringLiteral("kind")].toString(), QStringLiteral("vqel"));
    EXPECT_EQ(first[QStringLiteral("status")].toString(), QStringLiteral("healthy"));
    EXPECT_EQ(first[QStringLiteral("size")].toInteger(), QFileInfo(fixture).size());
    EXPECT_EQ(first[QStringLiteral("chain_length")].toInt(), 2);
    EXPECT_FALSE(
        first[QStringLiteral("last_operation")][QStringLiteral("timestamp")].toString().isEmpty());
    EXPECT_EQ(files[1][QStringLiteral("kind")].toString(), QStringLiteral("vqelwav"));
    EXPECT_EQ(doc[QStringLiteral("summary")][QStringLiteral("healthy")].toInt(), 2);
}

// Paths that are no container each get a clear line; the run goes on to the next one.
TEST_F(CliCheck, BadPathsGetTheirLineAndTheRunGoesOn) {
    KV_POSIX_ONLY("a name with a control character and a dangling symbolic link");
    const QString dir = env.path(QStringLiteral("bad"));
    const QString good = sealed(dir, QStringLiteral("good.txt"));
    const QString dangling = QDir(dir).filePath(QStringLiteral("vanished.vqel"));
    // The target "gone" is never created, so the link exists but leads nowhere. It must read as
    // not found, just like the missing path.
    QFile::link(QDir(dir).filePath(QStringLiteral("gone")), dangling);
    // A name that would act on the terminal is shown escaped.
    const QString escape = sealed(dir, QStringLiteral("esc\x1b[2Jape.txt"));
    // Each row gives a path and how its line must end. The healthy container comes last, after
    // three bad paths, to show that the run got past them.
    const struct {
        QString path;
        QString verdict;
    } cases[] = {
        {QDir(dir).filePath(QStringLiteral("missing.vqel")),
         QStringLiteral("  異常: 見つかりません")},
        {dangling, QStringLiteral("  異常: 見つかりません")},
        {dir,
         QStringLiteral("  異常: フォルダです（中を調べるには --recursive を付けてください）")},
        {QDir(dir).filePath(QStringLiteral("good.txt.vqel")), QStringLiteral("  正常")},
    };
    const QString notes = QDir(dir).filePath(QStringLiteral("notes.txt"));
    write_bytes(notes, "x");
    QStringList args{QStringLiteral("check")};
    for (const auto& c : cases) args << c.path;
    // Six paths in all: the four cases, then notes and the name with the escape character.
    const CliResult r = run_cli(args << notes << escape);
    EXPECT_EQ(r.exit_code, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_TRUE(line_of(r, c.path).endsWith(c.verdict)) << line_of(r, c.path).toStdString();
    }
    EXPECT_TRUE(line_of(r, notes).endsWith(
        QStringLiteral("異常: 対象外の種類です（.vqel .vqelwav .rqel .sig）")));
    // The raw escape character must be gone, and the next line expects its visible spelling, a
    // backslash followed by x1b, in its place.
    EXPECT_FALSE(r.out.contains(u'\x1b'));
    EXPECT_TRUE(r.out.contains(QStringLiteral("esc\\x1b[2Jape.txt.vqel")));
    // Healthy are good.txt.vqel and the escaped name; bad are the missing path, the dangling link,
    // the folder and notes.txt: 2 + 4 = 6.
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("6 件を確認: 正常 2、異常 4、未検証 0\n")));
    // Ties the path written by hand in the table to the one sealed() returned.
    EXPECT_EQ(good, cases[3].path);

    // No path at all, or an unknown option even beside a healthy container, is a usage error and
    // gives 2, apart from the 1 for bad files.
    EXPECT_EQ(run_cli({QStringLiteral("check")}).exit_code, 2);
    EXPECT_EQ(run_cli({QStringLiteral("check"), QStringLiteral("--nope"), good}).exit_code, 2);
}
