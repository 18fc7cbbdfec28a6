/*
 * Checks how config.ini is created, read and completed. Each test builds a TempAppData first,
 * since the functions take no path yet work on the file in its folder. The tests then write raw
 * bytes there, call a function and compare either the value returned or the exact bytes left
 * behind. Two rules run through them: a file that cannot be parsed is never rewritten, and a pass
 * count always comes out between 1 and 35.
 */
#include "storage/load_conf.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/errors.h"
#include "support/test_env.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::storage;
using namespace kessvane::test;

namespace {

// The written file without its comment lines.
const QByteArray DEFAULT_ENTRIES =
    "[general]\r\ndelete_mode = ask\r\n\r\n[security]\r\nsecure_delete = true\r\nsecure_passes = "
    "3\r\n\r\n";

// Splits at '\n' only, so each line keeps its '\r' and an empty CRLF line counts as "\r", not as
// empty. For example "; a\r\n[x]\r\n\r\n" becomes "[x]\r\n\r\n": the comment goes, the blank line
// after the section stays, and the empty piece behind the last '\n' is dropped.
QByteArray without_comments(const QByteArray& text) {
    QByteArray kept;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(';') && !line.isEmpty()) kept += line + '\n';
    }
    return kept;
}

QString conf(const TempAppData& env) {
    return QDir(env.app_dir()).filePath(QStringLiteral("config.ini"));
}

}  // namespace

// The seven lines of the defaults, with comments for whoever edits the file by hand: among them
// the pass bound and what an overwrite cannot reach.
TEST(EnsureConfig, WritesTheDefaultsWithCommentsOnceAndNeverTouchesAnExistingFile) {
    TempAppData env;
    // The result tells whether a file was written: true here, false below where one already
    // exists.
    EXPECT_TRUE(ensure_config());
    const QByteArray written = read_bytes(conf(env));
    EXPECT_EQ(without_comments(written), DEFAULT_ENTRIES);
    EXPECT_FALSE(written.startsWith("\xEF\xBB\xBF"));
    // "\r\n" can never occur more often than '\n', so equal counts mean that no line ends in a
    // bare '\n'.
    EXPECT_EQ(written.count("\r\n"), written.count('\n'));
    const QString text = QString::fromUtf8(written);
    for (const char16_t* said :
         {u"1 から 35", u"SSD", u"コピーオンライト", u"ディスク全体の暗号化"}) {
        const QString phrase = QString::fromUtf16(said);
        EXPECT_TRUE(text.contains(phrase)) << phrase.toStdString();
    }
    // Reads the new file back through the ordinary readers, which shows that the added comments do
    // not disturb parsing.
    EXPECT_EQ(load_config(), u"ask");
    EXPECT_TRUE(is_secure_delete_enabled());
    EXPECT_EQ(secure_delete_passes(), 3);

    // That a file exists is what counts, not what it holds: an empty one and one that cannot be
    // parsed are both kept byte for byte.
    for (const QByteArray& existing : {QByteArray(), QByteArray("not [an ini\r\n= at all")}) {
        write_bytes(conf(env), existing);
        EXPECT_FALSE(ensure_config());
        EXPECT_EQ(read_bytes(conf(env)), existing);
    }
}

TEST(SecurityDefaults, FileThatHasThemIsNotRewritten) {
    TempAppData env;
    ensure_config();
    // An hour back, so that a rewrite with identical bytes would still show in the modification
    // time.
    const QDateTime old_time = QDateTime::currentDateTimeUtc().addSecs(-3600);
    {
        // setFileTime needs an open file; the block closes it again before the function under test
        // runs.
        QFile f(conf(env));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old_time, QFileDevice::FileModificationTime));
    }
    const QByteArray written = read_bytes(conf(env));
    set_security_defaults_if_unset(true, 3);
    EXPECT_EQ(read_bytes(conf(env)), written);
    EXPECT_EQ(QFileInfo(conf(env)).lastModified().toSecsSinceEpoch(), old_time.toSecsSinceEpoch());
}

// An empty optional means that no default is offered for that key, so the key is not added. Values
// already in the file win over the ones passed in.
TEST(SecurityDefaults, AddsOnlyWhatIsMissingAndRewritesInTheWritingForm) {
    struct Case {
        const char* name;
        std::optional<QByteArray> before;  // nothing: no file
        std::optional<bool> secure_delete;
        std::optional<long long> passes;
        QByteArray after;
    };
    // Counts are brought into range before they are written: 0 becomes 1 and 9999999999999 becomes
    // 35. A rewrite ends lines in CRLF, puts " = " between key and value and a blank line after
    // each section, and appends [security] at the end if it was missing.
    const Case cases[] = {
        {"only general", QByteArray("[general]\ndelete_mode = auto\n"), true, 3,
         "[general]\r\ndelete_mode = auto\r\n\r\n[security]\r\nsecure_delete = "
         "true\r\nsecure_passes = 3\r\n\r\n"},
        {"user's false kept", QByteArray("[security]\nsecure_delete = false\n"), true, 3,
         "[security]\r\nsecure_delete = false\r\nsecure_passes = 3\r\n\r\n"},
        {"no delete flag, zero passes", QByteArray("[security]\n"), std::nullopt, 0,
         "[security]\r\nsecure_passes = 1\r\n\r\n"},
        {"count beyond the bound", QByteArray("[security]\n"), std::nullopt, 9999999999999,
         "[security]\r\nsecure_passes = 35\r\n\r\n"},
        {"no file", std::nullopt, false, 7,
         "[security]\r\nsecure_delete = false\r\nsecure_passes = 7\r\n\r\n"},
        {"comments dropped, keys lowered, inline text kept",
         QByteArray("# mine\r\n[general]\r\n  Delete_Mode:auto ; later\r\n[x y]\r\nA=1\r\n"), true,
         std::nullopt,
         "[general]\r\ndelete_mode = auto ; later\r\n\r\n[x y]\r\na = "
         "1\r\n\r\n[security]\r\nsecure_delete = true\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case; otherwise "no file" would find the file of the case before
        // it.
        TempAppData env;
        if (c.before) write_bytes(conf(env), *c.before);
        set_security_defaults_if_unset(c.secure_delete, c.passes);
        EXPECT_EQ(read_bytes(conf(env)), c.after);
    }
}

TEST(SecurityDefaults, UnparsableFileFailsAndIsLeftAlone) {
    TempAppData env;
    // Keys are compared without regard to case, so these two lines are one key given twice, which
    // is an error rather than a choice between 2 and 4.
    const QByteArray bad = "[security]\nsecure_passes = 2\nSECURE_PASSES = 4\n";
    write_bytes(conf(env), bad);
    EXPECT_THROW(set_security_defaults_if_unset(true, 3), InvalidDataError);
    EXPECT_EQ(read_bytes(conf(env)), bad);
}

TEST(LoadConfig, ReadingRules) {
    struct Case {
        const char* text;
        const char* mode;  // nullptr: the file cannot be read
    };
    // Section names are case-sensitive but keys are not, so [General] is ignored while DELETE_MODE
    // is found. The first '=' or ':' ends the key, which leaves "a=b:c" whole as a value. A key
    // with nothing after it gives "", not the default "ask".
    const Case cases[] = {
        {"", "ask"},
        {"[other]\nx = 1\n", "ask"},
        {"[general]\ndelete_mode = auto\n", "auto"},
        {"[general]\r\nDELETE_MODE : none\r\n", "none"},
        {"[general]\ndelete_mode = auto # not a comment\n", "auto # not a comment"},
        {"[general]\ndelete_mode = a=b:c\n", "a=b:c"},
        {"[general]\ndelete_mode =\n", ""},
        {"; lead\n  # indented comment\n\n[general]\n   delete_mode   =   Auto   \n", "Auto"},
        {"[General]\ndelete_mode = auto\n", "ask"},
        {"\xEF\xBB\xBF[general]\ndelete_mode = none\n", "none"},
        {"[general]\rdelete_mode = none\r", "none"},
        {"delete_mode = auto\n[general]\n", nullptr},
        {"[general]\n[security]\n[general]\n", nullptr},
        {"[general]\ndelete_mode = ask\nDelete_Mode = auto\n", nullptr},
        {"[general]\njust words\n", nullptr},
        {"[general]\n= value\n", nullptr},
        {"[general]\ndelete_mode = \xFF\xFE\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempAppData env;
        write_bytes(conf(env), c.text);
        if (c.mode) {
            EXPECT_EQ(load_config(), QString::fromUtf8(c.mode));
        } else {
            // For the same unreadable file load_config() throws, while the two security readers
            // fall back to no overwrite and one pass.
            EXPECT_THROW(load_config(), InvalidDataError);
            EXPECT_FALSE(is_secure_delete_enabled());
            EXPECT_EQ(secure_delete_passes(), 1);
        }
    }
}

// Reading makes the folder but not the file; writing the defaults is left to ensure_config().
TEST(LoadConfig, MissingFileIsAskAndCreatesTheFolder) {
    TempAppData env;
    EXPECT_EQ(load_config(), u"ask");
    EXPECT_TRUE(QFileInfo(env.app_dir()).isDir());
    EXPECT_FALSE(QFileInfo::exists(conf(env)));
}

// "1", "yes", "on" and "true" in any case mean on; other words, even "enabled" or "y", mean off.
TEST(SecureDeleteSettings, BooleanWordsAndPassCounts) {
    const std::pair<const char*, bool> flags[] = {
        {"1", true},    {"Yes", true},      {"ON", true}, {"tRuE", true}, {"0", false},
        {"off", false}, {"enabled", false}, {"", false},  {"y", false},
    };
    for (auto [word, on] : flags) {
        SCOPED_TRACE(word);
        TempAppData env;
        write_bytes(conf(env), QByteArray("[security]\nsecure_delete = ") + word + "\n");
        EXPECT_EQ(is_secure_delete_enabled(), on);
    }
    // Text that is not a whole number gives 1. The last entry is too big for 64 bits and still
    // gives the upper bound 35, so overflow is not treated as bad text.
    const std::pair<const char*, long long> passes[] = {
        {"0", 1},
        {"-2", 1},
        {"abc", 1},
        {"", 1},
        {"2.5", 1},
        {"5", 5},
        {"+7", 7},
        {"35", 35},
        {"36", 35},
        {"9999999999999", 35},
        {"99999999999999999999999", 35},
    };
    for (auto [text, n] : passes) {
        SCOPED_TRACE(text);
        TempAppData env;
        write_bytes(conf(env), QByteArray("[security]\nsecure_passes = ") + text + "\n");
        EXPECT_EQ(secure_delete_passes(), n);
    }
    // With no file the readers give false and 1, not the true and 3 that ensure_config() writes.
    TempAppData none;
    EXPECT_FALSE(is_secure_delete_enabled());
    EXPECT_EQ(secure_delete_passes(), 1);
}
