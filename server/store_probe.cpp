#include "store_probe.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <memory>
#include <tuple>
#include <utility>

#include "pg_connection.h"
#include "sqlite_open.h"
#include "store.h"

namespace kestrune::server {

namespace {

using Db = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw StoreError("SQLite: " + what + ": " + (db ? sqlite3_errmsg(db) : "нет памяти"));
}

// The first two columns of the query's one row (a missing second column reads 0).
std::pair<int64_t, int64_t> row(sqlite3* db, const char* sql, int64_t param = -1) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) fail(db, sql);
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
  if (param >= 0) sqlite3_bind_int64(raw, 1, param);
  if (sqlite3_step(raw) != SQLITE_ROW) fail(db, sql);
  return {sqlite3_column_int64(raw, 0), sqlite3_column_int64(raw, 1)};
}

}  // namespace

namespace {

Db open_read_only(const std::string& path) {
  return Db(open_sqlite(path, SqliteAccess::Read, "базу", 0, 2000), sqlite3_close);
}

int64_t file_bytes(const std::string& path) {
  int64_t bytes = 0;
  for (const char* suffix : {"", "-wal"}) {
    struct stat st {};
    if (::stat((path + suffix).c_str(), &st) == 0) bytes += static_cast<int64_t>(st.st_size);
  }
  return bytes;
}

}  // namespace

StoreFigures probe_store(const std::string& database, const std::string& tile_cache_path, int64_t now_ms,
                         int64_t online_window_ms) {
  StoreFigures f;
  if (is_postgres_url(database)) {
    // A connection of its own per look, as for SQLite: the store's pool may be all taken.
    PgConnection c(database);
    PgResult live =
        c.run("SELECT count(*), count(*) FILTER (WHERE fix_ms >= $1) FROM live_devices", {now_ms - online_window_ms});
    f.devices = live.integer(0, 0);
    f.devices_online = live.integer(0, 1);
    f.database_bytes = c.run("SELECT pg_database_size(current_database())").integer(0, 0);
  } else {
    {
      Db db = open_read_only(database);
      std::tie(f.devices, f.devices_online) =
          row(db.get(), "SELECT count(*), count(*) FILTER (WHERE fix_ms >= ?) FROM live_devices",
              now_ms - online_window_ms);
    }
    f.database_bytes = file_bytes(database);
  }
  // The tile cache is a file of its own, made with the first cached tile.
  struct stat st {};
  if (::stat(tile_cache_path.c_str(), &st) == 0) {
    Db cache = open_read_only(tile_cache_path);
    // Counted on the key's index; summing the tiles' sizes would read every page of the cache at
    // each scrape, so their bytes are told by the file's size, which they make up nearly all of.
    f.tiles = row(cache.get(), "SELECT count(*) FROM tiles").first;
    f.tile_cache_bytes = file_bytes(tile_cache_path);
  }
  return f;
}

int64_t free_disk_bytes(const std::string& dir) {
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

}  // namespace kestrune::server
