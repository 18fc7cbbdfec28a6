#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace kessvane::storage {

// One SQLite connection, closed when the object goes. Every failure throws Error with
// SQLite's own message text.
class SqliteDb {
public:
    // Opens (creating when missing) the database file; waits up to `busy_timeout_ms` for a
    // lock held by another connection before a statement fails.
    SqliteDb(const QString& path, int busy_timeout_ms);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    void exec(const char* sql);
    // Runs `sql` with text parameters bound in order; the first column of the first row.
    std::optional<QString> query_text(const char* sql, const QStringList& params = {});

private:
    [[noreturn]] void fail() const;
    sqlite3* db_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when commit() was not reached.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDb& db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void commit();

private:
    SqliteDb& db_;
    bool done_ = false;
};

}  // namespace kessvane::storage
