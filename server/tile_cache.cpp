/*
 * Keeps tiles as rows of one SQLite table and holds the sum of their data sizes under a cap. The
 * constructor creates the table and sums what is already there; after that put alone changes the
 * sum, in step with its transaction. A read stamps the row with its time of use, and put evicts by
 * that stamp. One mutex guards the connection and the sum across get, put and total_bytes.
 */
#include "tile_cache.h"

#include "sqlite_open.h"

#include <memory>
#include <vector>

namespace kestrune::server {

namespace {

struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

// Fills placeholders 1 to 4, so it fits just the statements whose SQL names layer, z, x and y
// first.
void bind_key(sqlite3_stmt* s, const TileKey& k) {
  sqlite3_bind_text(s, 1, k.layer.data(), static_cast<int>(k.layer.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(s, 2, k.z);
  sqlite3_bind_int64(s, 3, k.x);
  sqlite3_bind_int64(s, 4, k.y);
}

}  // namespace

TileCache::TileCache(const std::string& path, int64_t max_bytes) : max_bytes_(max_bytes) {
  // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, so methods that use db_
  // must hold mutex_.
  db_ = open_sqlite(path, SqliteAccess::Write, "кэш тайлов", SQLITE_OPEN_NOMUTEX);
  exec(
      "CREATE TABLE IF NOT EXISTS tiles(layer TEXT NOT NULL, z INTEGER NOT NULL, x INTEGER NOT NULL,"
      " y INTEGER NOT NULL, data BLOB NOT NULL, content_type TEXT NOT NULL, fetched_ms INTEGER NOT NULL,"
      " used_ms INTEGER NOT NULL, PRIMARY KEY(layer, z, x, y))");
  exec("CREATE INDEX IF NOT EXISTS tiles_by_use ON tiles(used_ms)");
  // total() gives 0 for an empty table, where sum() would give NULL.
  Stmt s(prepare("SELECT total(length(data)) FROM tiles"));
  if (sqlite3_step(s.get()) == SQLITE_ROW) total_ = sqlite3_column_int64(s.get(), 0);
}

TileCache::~TileCache() { sqlite3_close(db_); }

void TileCache::exec(const char* sql) { exec_sqlite(db_, sql, "SQLite (кэш тайлов)"); }

sqlite3_stmt* TileCache::prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK)
    throw StoreError(std::string("SQLite (кэш тайлов): ") + sqlite3_errmsg(db_));
  return s;
}

std::optional<CachedTile> TileCache::get(const TileKey& key, int64_t now_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  Stmt s(prepare("SELECT data, content_type, fetched_ms FROM tiles WHERE layer=? AND z=? AND x=? AND y=?"));
  bind_key(s.get(), key);
  if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
  const void* data = sqlite3_column_blob(s.get(), 0);
  CachedTile t{std::string(static_cast<const char*>(data), static_cast<size_t>(sqlite3_column_bytes(s.get(), 0))),
               reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1)), sqlite3_column_int64(s.get(), 2)};
  // t holds its own copies by now; the blob and text pointers die with the statement.
  s.reset();
  Stmt use(prepare("UPDATE tiles SET used_ms=? WHERE layer=? AND z=? AND x=? AND y=?"));
  sqlite3_bind_int64(use.get(), 1, now_ms);
  sqlite3_bind_text(use.get(), 2, key.layer.data(), static_cast<int>(key.layer.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(use.get(), 3, key.z);
  sqlite3_bind_int64(use.get(), 4, key.x);
  sqlite3_bind_int64(use.get(), 5, key.y);
  sqlite3_step(use.get());  // a lost mark only makes the tile look older
  return t;
}

void TileCache::put(const TileKey& key, const CachedTile& tile, int64_t now_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A tile larger than the whole cap would push out everything, itself included, so it is skipped
  // and an older copy stays.
  if (static_cast<int64_t>(tile.data.size()) > max_bytes_) return;
  exec("BEGIN IMMEDIATE");
  try {
    Stmt old(prepare("SELECT length(data) FROM tiles WHERE layer=? AND z=? AND x=? AND y=?"));
    bind_key(old.get(), key);
    int64_t replaced = sqlite3_step(old.get()) == SQLITE_ROW ? sqlite3_column_int64(old.get(), 0) : 0;
    Stmt s(
        prepare("INSERT OR REPLACE INTO tiles(layer, z, x, y, data, content_type, fetched_ms, used_ms)"
                " VALUES(?, ?, ?, ?, ?, ?, ?, ?)"));
    bind_key(s.get(), key);
    sqlite3_bind_blob(s.get(), 5, tile.data.data(), static_cast<int>(tile.data.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 6, tile.content_type.data(), static_cast<int>(tile.content_type.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.get(), 7, tile.fetched_ms);
    sqlite3_bind_int64(s.get(), 8, now_ms);
    if (sqlite3_step(s.get()) != SQLITE_DONE)
      throw StoreError(std::string("SQLite (кэш тайлов): ") + sqlite3_errmsg(db_));
    // With a cap of 1000, total_ 900, a replaced copy of 100 and a new tile of 250, total is 1050;
    // dropping old tiles of 30 and 40 brings it to 980 and ends the loop. The member is set only
    // after COMMIT, so a rollback leaves it unchanged.
    int64_t total = total_ - replaced + static_cast<int64_t>(tile.data.size());
    while (total > max_bytes_) {
      Stmt oldest(prepare("SELECT rowid, length(data) FROM tiles ORDER BY used_ms LIMIT 64"));
      std::vector<std::pair<int64_t, int64_t>> victims;
      while (sqlite3_step(oldest.get()) == SQLITE_ROW && total > max_bytes_) {
        victims.emplace_back(sqlite3_column_int64(oldest.get(), 0), sqlite3_column_int64(oldest.get(), 1));
        total -= victims.back().second;
      }
      oldest.reset();
      // With no rows left total could not fall further, and the loop would never end.
      if (victims.empty()) break;
      Stmt drop(prepare("DELETE FROM tiles WHERE rowid=?"));
      for (const auto& [rowid, size] : victims) {
        sqlite3_bind_int64(drop.get(), 1, rowid);
        sqlite3_step(drop.get());
        sqlite3_reset(drop.get());
      }
    }
    exec("COMMIT");
    total_ = total;
  } catch (...) {
    // The try block's statements are finalized by now. The result is ignored so that the first
    // error is the one rethrown.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

int64_t TileCache::total_bytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

}  // namespace kestrune::server
