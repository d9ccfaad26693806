/*
 * Stores one job text in a side table of the package and reads it back. Writing empties the table
 * before inserting, so one row is left. A failure while writing is raised, while reading answers a
 * missing table, a value that is not text or an oversized text with an empty string.
 */
#include "tile_package_job.h"

#include <sqlite3.h>

#include "tile_package_sqlite.h"

namespace kestrune {

void write_package_job(sqlite3* db, const std::string& shown, const std::string& job) {
  if (job.size() > kJobMaxBytes) package_fail(shown, "описание скачивания слишком велико");
  package_exec(db, shown, "CREATE TABLE IF NOT EXISTS kestrune_download (job TEXT)");
  package_exec(db, shown, "DELETE FROM kestrune_download");
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO kestrune_download VALUES (?)", -1, &insert, nullptr) != SQLITE_OK) {
    package_fail(shown, sqlite_failure(db));
  }
  // The size check above keeps the cast to int in range.
  sqlite3_bind_text(insert, 1, job.data(), static_cast<int>(job.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(insert);
  sqlite3_finalize(insert);
  if (rc != SQLITE_DONE) package_fail(shown, sqlite_failure(db));
}

std::string read_package_job(sqlite3* db) {
  sqlite3_stmt* select = nullptr;
  std::string job;
  // Only a real table: a view could compute anything.
  if (sqlite3_prepare_v2(db,
                         "SELECT job FROM kestrune_download WHERE (SELECT type FROM sqlite_master WHERE name = "
                         "'kestrune_download') = 'table' LIMIT 1",
                         -1, &select, nullptr) == SQLITE_OK &&
      sqlite3_step(select) == SQLITE_ROW && sqlite3_column_type(select, 0) == SQLITE_TEXT &&
      static_cast<std::size_t>(sqlite3_column_bytes(select, 0)) <= kJobMaxBytes) {
    job.assign(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)), sqlite3_column_bytes(select, 0));
  }
  // A failed prepare leaves the statement null, which sqlite3_finalize accepts.
  sqlite3_finalize(select);
  return job;
}

}  // namespace kestrune
