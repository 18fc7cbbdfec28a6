/*
 * Keeps two on/off switches as rows of a key/value table in SQLite. Each read or write opens its
 * own connection, creates the table if needed, runs one statement and closes the connection on
 * return, so calls share no state in memory. Errors leave the two flag helpers as exceptions, and
 * the public functions choose between a warning line, a fallback value and letting them through.
 */
#include "storage/settings_db.h"

#include <QDir>
#include <QStringList>

#include "platform/app_paths.h"
#include "platform/diagnostics.h"
#include "storage/settings_db_internal.h"
#include "storage/sqlite_db.h"

namespace kessvane::storage {

namespace {

const QString RSA_MODE_KEY = QStringLiteral("rsa_mode_enabled");
const QString REQUIRE_MASTER_KEY = QStringLiteral("require_master_password");

// How long an operation waits for a database that another process is writing.
constexpr int BUSY_TIMEOUT_MS = 5000;

// The row's value when there is one; "1" alone means on.
std::optional<bool> read_flag(const QString& key) {
    SqliteDb db(_default_db_path(), BUSY_TIMEOUT_MS);
    _ensure_settings_table(db);
    auto value = db.query_text("SELECT value FROM settings WHERE key = ?", {key});
    // A missing row must stay distinct from a stored "0": only the missing one lets the caller's
    // value_or() default apply.
    if (!value) return std::nullopt;
    return *value == u"1";
}

void write_flag(const QString& key, bool on) {
    SqliteDb db(_default_db_path(), BUSY_TIMEOUT_MS);
    _ensure_settings_table(db);
    // Declared after db and so destroyed before it: if the upsert throws, the rollback still has
    // an open connection.
    SqliteTransaction tx(db);
    db.query_text(
        "INSERT INTO settings (key, value) VALUES (?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        {key, on ? QStringLiteral("1") : QStringLiteral("0")});
    tx.commit();
}

void warn(const char* operation, const std::exception& e) {
    platform::warning_line(QString::fromLatin1(operation), e);
}

}  // namespace

QString _default_db_path() {
    return QDir(platform::ensure_app_data_dir()).filePath(QStringLiteral("settings.db"));
}

void _ensure_settings_table(SqliteDb& db) {
    db.exec("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
}

bool get_rsa_mode_enabled() {
    try {
        return read_flag(RSA_MODE_KEY).value_or(false);
    } catch (const std::exception& e) {
        warn("get_rsa_mode_enabled", e);
        return false;
    }
}

void set_rsa_mode_enabled(bool enabled) {
    try {
        write_flag(RSA_MODE_KEY, enabled);
    } catch (const std::exception& e) {
        warn("set_rsa_mode_enabled", e);
    }
}

bool is_master_password_required(bool default_value) {
    try {
        return read_flag(REQUIRE_MASTER_KEY).value_or(default_value);
    } catch (const std::exception&) {
        // An unreadable database answers like an unset switch and writes no warning; with the
        // declared default of true, that means the password is required.
        return default_value;
    }
}

MasterPasswordSetting get_master_password_setting(bool default_value) {
    return MasterPasswordSetting{is_master_password_required(default_value)};
}

void save_master_password_setting(bool require) {
    write_flag(REQUIRE_MASTER_KEY, require);
}

}  // namespace kessvane::storage
