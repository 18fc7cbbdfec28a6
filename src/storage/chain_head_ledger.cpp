/*
 * Keeps the longest recorded chain head per place and container identity in an SQLite file. Every
 * lookup and every recording opens the database afresh and runs the table setup before its one
 * statement, so whichever comes first creates the tables. The setup also moves rows over from the
 * older table, where a row already held for the same place and identity wins; that table is then
 * empty, so later runs carry nothing over.
 */
#include "storage/chain_head_ledger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "platform/app_paths.h"
#include "storage/sqlite_db.h"

namespace kessvane::storage {

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

// The record says which containers this user has and where: for this user alone.
void ensure_table(SqliteDb& db, const QString& path) {
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // chain_heads kept one line per identity; its lines carry over, each to the place it names.
    db.exec("CREATE TABLE IF NOT EXISTS chain_heads ("
            " container_id TEXT PRIMARY KEY,"
            " blocks INTEGER NOT NULL,"
            " head TEXT NOT NULL,"
            " path TEXT NOT NULL,"
            " seen TEXT NOT NULL);"
            "CREATE TABLE IF NOT EXISTS chain_heads_by_place ("
            " place TEXT NOT NULL,"
            " container_id TEXT NOT NULL,"
            " blocks INTEGER NOT NULL,"
            " head TEXT NOT NULL,"
            " seen TEXT NOT NULL,"
            " PRIMARY KEY (place, container_id));"
            "INSERT OR IGNORE INTO chain_heads_by_place (place, container_id, blocks, head, seen)"
            " SELECT path, container_id, blocks, head, seen FROM chain_heads;"
            "DELETE FROM chain_heads;");
}

}  // namespace

ChainHeadLedger::ChainHeadLedger()
    : path_(QDir(platform::ensure_app_data_dir()).filePath(QStringLiteral("chain_heads.db"))) {}

ChainHeadLedger::ChainHeadLedger(QString path) : path_(std::move(path)) {}

std::optional<ChainHeadLedger::Head> ChainHeadLedger::recorded(const QString& container_id,
                                                              const QString& place) const {
    SqliteDb db(path_, BUSY_TIMEOUT_MS);
    ensure_table(db, path_);
    const std::optional<QString> row = db.query_text(
        "SELECT blocks || ' ' || head FROM chain_heads_by_place"
        " WHERE container_id = ? AND place = ?",
        {container_id, place});
    if (!row) return std::nullopt;
    // Length and hash come back as one text, split at the first space: "12 ab34" gives 12 and
    // "ab34".
    const qsizetype space = row->indexOf(u' ');
    bool ok = false;
    const qsizetype blocks = row->left(space).toLongLong(&ok);
    // A row that does not split into a number and a hash counts as no record.
    if (space < 0 || !ok) return std::nullopt;
    return Head{blocks, row->mid(space + 1)};
}

std::optional<QString> ChainHeadLedger::identity_seen_at(const QString& place) const {
    SqliteDb db(path_, BUSY_TIMEOUT_MS);
    ensure_table(db, path_);
    // seen is UTC text with its largest unit first, so sorting it as text sorts by time.
    return db.query_text(
        "SELECT container_id FROM chain_heads_by_place WHERE place = ? ORDER BY seen DESC LIMIT 1",
        {place});
}

// With 12 blocks on record, a head of 11 changes nothing, not even the time identity_seen_at sorts
// by, while 13 replaces length, hash and time. The count is bound as text, but the INTEGER column
// turns it into a number, so 10 ranks above 9.
void ChainHeadLedger::record(const QString& container_id, const Head& head,
                             const QString& place) const {
    SqliteDb db(path_, BUSY_TIMEOUT_MS);
    ensure_table(db, path_);
    // The longest head stays; a head as long as the one recorded is only seen again.
    db.query_text(
        "INSERT INTO chain_heads_by_place (place, container_id, blocks, head, seen)"
        " VALUES (?, ?, ?, ?, ?)"
        " ON CONFLICT(place, container_id) DO UPDATE SET"
        "  blocks = excluded.blocks, head = excluded.head, seen = excluded.seen"
        " WHERE excluded.blocks >= chain_heads_by_place.blocks",
        {place, container_id, QString::number(head.blocks), head.hash,
         QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)});
}

}  // namespace kessvane::storage
