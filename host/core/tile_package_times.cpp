/*
 * Keeps one fetch time per tile position and stored zoom; create_tile_times must run before
 * prepare_tile_time, since SQLite resolves the table while preparing.
 */
#include "tile_package_times.h"

#include <sqlite3.h>

#include <ctime>

#include "tile_package_sqlite.h"

namespace kestrune {

void create_tile_times(sqlite3* db, const std::string& shown) {
  package_exec(db, shown,
               "CREATE TABLE IF NOT EXISTS kestrune_tile_time (x INTEGER, y INTEGER, z INTEGER, fetched INTEGER, "
               "PRIMARY KEY (x, y, z)) WITHOUT ROWID");
}

sqlite3_stmt* prepare_tile_time(sqlite3* db, const std::string& shown) {
  sqlite3_stmt* stamp = nullptr;
  // Stamping a tile again hits the (x, y, z) key and replaces its old time. The caller finalizes
  // the statement.
  if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kestrune_tile_time VALUES (?,?,?,?)", -1, &stamp, nullptr) !=
      SQLITE_OK) {
    package_fail(shown, sqlite_failure(db));
  }
  return stamp;
}

bool has_tile_times(sqlite3* db) {
  sqlite3_stmt* probe = nullptr;
  bool found =
      sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'kestrune_tile_time'", -1,
                         &probe, nullptr) == SQLITE_OK &&
      sqlite3_step(probe) == SQLITE_ROW;
  // Finalizing null does nothing, so a failed prepare also ends here and reads as no table.
  sqlite3_finalize(probe);
  return found;
}

std::int64_t seconds_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace kestrune
