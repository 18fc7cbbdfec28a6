#include "storage/sqlite_db.h"

#include <sqlite3.h>

#include <QStringList>
#include <memory>
#include <vector>

#include "platform/app_paths.h"
#include "platform/errors.h"

namespace kessvane::storage {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

}  // namespace

SqliteDb::SqliteDb(const QString& path, int busy_timeout_ms) {
    // What one user keeps: for that user alone, also when an older version made it readable.
    platform::make_owner_only_file(path);
    const QByteArray name = path.toUtf8();
    const int rc = sqlite3_open_v2(name.constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // The handle exists even when opening failed; it carries the message.
        QString message =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db_);
        throw platform::Error(message);
    }
    sqlite3_busy_timeout(db_, busy_timeout_ms);
}

SqliteDb::~SqliteDb() {
    sqlite3_close(db_);
}

void SqliteDb::fail() const {
    throw platform::Error(QString::fromUtf8(sqlite3_errmsg(db_)));
}

void SqliteDb::exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail();
}

std::optional<QString> SqliteDb::query_text(const char* sql, const QStringList& params) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) fail();
    Statement stmt(raw);
    // Bound without a copy (nullptr destructor): the texts outlive the step below.
    std::vector<QByteArray> texts;
    texts.reserve(static_cast<size_t>(params.size()));
    for (const QString& p : params) texts.push_back(p.toUtf8());
    for (size_t i = 0; i < texts.size(); ++i) {
        if (sqlite3_bind_text(raw, static_cast<int>(i + 1), texts[i].constData(),
                              static_cast<int>(texts[i].size()), nullptr) != SQLITE_OK) {
            fail();
        }
    }
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) fail();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    const int bytes = sqlite3_column_bytes(raw, 0);
    return text ? QString::fromUtf8(text, bytes) : QString();
}

SqliteTransaction::SqliteTransaction(SqliteDb& db) : db_(db) {
    db_.exec("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    if (done_) return;
    try {
        db_.exec("ROLLBACK");
    } catch (const platform::Error&) {
        // Nothing left to undo: SQLite has already rolled the transaction back.
    }
}

void SqliteTransaction::commit() {
    db_.exec("COMMIT");
    done_ = true;
}

}  // namespace kessvane::storage
