#pragma once
// Steps of the settings database, kept out of its public header.

#include <QString>

namespace kessvane::storage {

class SqliteDb;
// settings.db in the application data directory (created when missing). Worked out at each
// operation, like every other path under APPDATA.
QString _default_db_path();
void _ensure_settings_table(SqliteDb& db);

}  // namespace kessvane::storage
