/*
 * Checks the settings table in settings.db from both sides: the program's functions write and read
 * it, and the sqlite3 tool, run as a separate process, inspects or disturbs it. The tests also
 * break the database in turn by foreign content, write protection, triggers and locks. The two
 * settings fail differently: the RSA functions print a warning and carry on, while the master
 * password readers silently return their default and the save function throws. A last test covers
 * the permissions of the folder and the file.
 */
#include "storage/settings_db.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "platform/errors.h"
#include "support/test_env.h"
#include "write_protect.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::storage;
using namespace kessvane::test;

namespace {

// The real sqlite3 tool, so that what we store is checked by an independent reader.
QString sqlite(const QString& db, const QString& sql) {
    // One process per call: it has closed the database by the time this returns, so it leaves no
    // lock for the next step. The output is trimmed because sqlite3 ends it with a newline.
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {db, sql});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class SettingsDb : public ::testing::Test {
protected:
    QString db() const { return QDir(env.app_dir()).filePath(QStringLiteral("settings.db")); }
    // Sorted by key, so that the expected text does not depend on the order of the writes.
    QString rows() const {
        return sqlite(db(),
                      QStringLiteral("SELECT key || '=' || value FROM settings ORDER BY key"));
    }
    TempAppData env;
};

// A second process that holds an exclusive lock on the database until `hold` has run.
class LockHolder {
public:
    // Returns once "locked" has been printed, which comes after BEGIN EXCLUSIVE and the INSERT, so
    // the lock is already held when the test goes on. The settings table must exist beforehand,
    // which is why the tests call a settings function first.
    LockHolder(const QString& db, const QString& hold) {
        proc_.start(QStringLiteral("sqlite3"), {db});
        proc_.write(QStringLiteral("BEGIN EXCLUSIVE;\nINSERT INTO settings VALUES('x','y');\n"
                                   ".print locked\n%1\nCOMMIT;\n")
                        .arg(hold)
                        .toUtf8());
        // The end of the input lets sqlite3 exit by itself after the COMMIT.
        proc_.closeWriteChannel();
        while (!proc_.readAllStandardOutput().contains("locked")) {
            if (!proc_.waitForReadyRead(30000)) {
                ADD_FAILURE() << "lock holder did not start";
                break;
            }
        }
    }
    // Ends a holder that is still sleeping instead of waiting for it, and waits for its exit so
    // that the QProcess is not destroyed while running.
    ~LockHolder() {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished();
        }
    }
    bool finish() { return proc_.waitForFinished(30000) && proc_.exitCode() == 0; }

private:
    QProcess proc_;
};

}  // namespace

TEST_F(SettingsDb, FreshInstallationReadsDefaultsAndLeavesAnEmptyTable) {
    // This first read creates the database and the table, so it has to come before the sqlite3
    // calls.
    EXPECT_FALSE(get_rsa_mode_enabled());
    EXPECT_EQ(sqlite(db(), QStringLiteral(".schema settings")),
              u"CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);");
    EXPECT_EQ(rows(), u"");
    EXPECT_TRUE(is_master_password_required());
    // The argument is the answer for a missing row, and it is true when left out.
    EXPECT_FALSE(is_master_password_required(false));
    EXPECT_TRUE(get_master_password_setting().require_master_password);
}

TEST_F(SettingsDb, WritesUpsertOneRowPerKey) {
    set_rsa_mode_enabled(true);
    EXPECT_TRUE(get_rsa_mode_enabled());
    set_rsa_mode_enabled(false);
    EXPECT_FALSE(get_rsa_mode_enabled());
    save_master_password_setting(false);
    // The stored 0 wins over the default true passed here.
    EXPECT_FALSE(is_master_password_required(true));
    EXPECT_FALSE(get_master_password_setting().require_master_password);
    EXPECT_EQ(rows(), u"require_master_password=0\nrsa_mode_enabled=0");
    save_master_password_setting(true);
    EXPECT_TRUE(is_master_password_required(false));
}

// The value is compared as text, not as a number, so "01" and " 1" are off although both would
// convert to 1.
TEST_F(SettingsDb, OnlyTheTextOneReadsAsOn) {
    for (const char* value : {"true", "yes", "", "01", " 1"}) {
        SCOPED_TRACE(value);
        // Creates the table on the first pass; the INSERT below needs it.
        get_rsa_mode_enabled();
        sqlite(db(),
               QStringLiteral("INSERT OR REPLACE INTO settings VALUES ('rsa_mode_enabled', '%1'),"
                              "('require_master_password', '%1')")
                   .arg(QString::fromUtf8(value)));
        EXPECT_FALSE(get_rsa_mode_enabled());
        EXPECT_FALSE(is_master_password_required(true)) << "a row present is no missing row";
    }
}

TEST_F(SettingsDb, FileThatIsNotADatabase) {
    // 46 bytes four times make 184, more than the 100 bytes of an SQLite header, so the file is
    // judged by its content and not by being too short.
    const QByteArray text =
        QByteArray("just some text, long enough to fill a header.\n").repeated(4);
    write_bytes(db(), text);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(get_rsa_mode_enabled());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[WARN] get_rsa_mode_enabled: file is not a database\n");

    testing::internal::CaptureStderr();
    set_rsa_mode_enabled(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[WARN] set_rsa_mode_enabled: file is not a database\n");

    // No warning is expected from these three calls, unlike the RSA ones above.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(is_master_password_required());
    EXPECT_FALSE(is_master_password_required(false));
    EXPECT_TRUE(get_master_password_setting().require_master_password);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_THROW(save_master_password_setting(true), Error);
    EXPECT_EQ(read_bytes(db()), text);
}

TEST_F(SettingsDb, ReadOnlyDatabaseReadsButKeepsItsValues) {
    // Both values are the opposite of their defaults, so the reads below can only succeed by
    // reaching the stored rows.
    set_rsa_mode_enabled(true);
    save_master_password_setting(false);
    WriteProtect guard(db());
    if (!guard.ok()) GTEST_SKIP() << "this file system cannot write-protect a file for root";

    EXPECT_TRUE(get_rsa_mode_enabled());
    EXPECT_FALSE(is_master_password_required(true));
    testing::internal::CaptureStderr();
    set_rsa_mode_enabled(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[WARN] set_rsa_mode_enabled: attempt to write a readonly database\n");
    EXPECT_THROW(save_master_password_setting(true), Error);
    EXPECT_TRUE(get_rsa_mode_enabled());
    EXPECT_FALSE(is_master_password_required(true));
}

TEST_F(SettingsDb, FailedWriteIsRolledBack) {
    // Makes a row for one key only: the write to it further down meets an existing row, the master
    // password has none yet. Both kinds of write must be refused, hence a trigger for each.
    set_rsa_mode_enabled(true);
    // A trigger that aborts every update stands for a write that fails half way.
    sqlite(db(), QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE ON settings "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                                "CREATE TRIGGER refuse_insert BEFORE INSERT ON settings "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    testing::internal::CaptureStderr();
    set_rsa_mode_enabled(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[WARN] set_rsa_mode_enabled: refused\n");
    EXPECT_THROW(save_master_password_setting(false), Error);
    // The old value is still there and the refused save has added no row.
    EXPECT_EQ(rows(), u"rsa_mode_enabled=1");
    sqlite(db(), QStringLiteral("DROP TRIGGER refuse_update; DROP TRIGGER refuse_insert"));
    set_rsa_mode_enabled(false);
    EXPECT_FALSE(get_rsa_mode_enabled()) << "no transaction was left open";
}

TEST_F(SettingsDb, LockThatClearsIsWaitedFor) {
    get_rsa_mode_enabled();
    LockHolder lock(db(), QStringLiteral(".shell sleep 1"));
    // The lock is held for about a second. A write that gave up at once would only warn, so the
    // read at the end is what shows that it waited and went through.
    set_rsa_mode_enabled(true);
    EXPECT_TRUE(lock.finish());
    EXPECT_TRUE(get_rsa_mode_enabled());
}

TEST_F(SettingsDb, LockThatDoesNotClearFailsAsAnyDatabaseFailure) {
    // Stores false, so that the true expected at the end can only be the default and not the
    // stored value. It also creates the table the lock holder inserts into.
    save_master_password_setting(false);
    LockHolder lock(db(), QStringLiteral(".shell sleep 60"));
    testing::internal::CaptureStderr();
    // The lock outlasts the time these calls are prepared to wait. It is exclusive, so the read
    // fails like the write, and each leaves its own warning in order.
    set_rsa_mode_enabled(true);
    EXPECT_FALSE(get_rsa_mode_enabled());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[WARN] set_rsa_mode_enabled: database is locked\n"
              "[WARN] get_rsa_mode_enabled: database is locked\n");
    EXPECT_TRUE(is_master_password_required(true)) << "a locked database gives the default";
}

// The data folder and the database hold what one user keeps: for that user alone when they are
// first made, and put back so when an earlier version left them open to others.
TEST(DataFolder, IsTheOwnersAloneWhenMadeAndWhenFoundOpen) {
    const struct {
        const char* what;
        bool made_open_before;
    } cases[] = {{"first start", false}, {"later start after an open one", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempAppData env;
        const QString db = QDir(env.app_dir()).filePath(QStringLiteral("settings.db"));
        if (c.made_open_before) {
            // An empty file counts as an empty database for SQLite, so the write below can still
            // create its table in it.
            write_bytes(db, QByteArray());
            // Qt keeps one hex digit each for owner, current user, group and others: 0x7755 is
            // mode 755, and 0x6644 below is 644. Both let others read.
            ASSERT_TRUE(QFile::setPermissions(env.app_dir(), QFile::Permissions::fromInt(0x7755)));
            ASSERT_TRUE(QFile::setPermissions(db, QFile::Permissions::fromInt(0x6644)));
        }
        // One ordinary write is enough to tighten both the folder and the file, whether they are
        // new or were found open.
        set_rsa_mode_enabled(true);
        EXPECT_TRUE(only_its_owner_may_open(env.app_dir())) << "the folder";
        EXPECT_TRUE(only_its_owner_may_open(db)) << "the database";
#ifndef _WIN32
        // Qt's bits: 0x7000 the owner's.
        EXPECT_EQ(QFileInfo(env.app_dir()).permissions() & QFile::Permissions::fromInt(0x7000),
                  QFile::Permissions::fromInt(0x7000))
            << "the folder";
#endif
        EXPECT_TRUE(get_rsa_mode_enabled());
    }
}
