/*
 * Writes downloaded tiles into a SQLite file under a temporary name and renames it when complete.
 * The constructor creates the tables, opens one long transaction and prepares the insert that
 * add() reuses for each tile. After that the package ends in finish(), which commits, closes and
 * renames, or in discard(), which the destructor also calls. One mutex serialises these calls, and
 * null handles mark a closed package.
 */
#include "tile_package.h"

#include <sqlite3.h>

#include <cstdio>

#include "fs_ops.h"
#include "path_text.h"

namespace kestrune {
namespace {

constexpr const char* kCreateTiles =
    "CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s))";
constexpr const char* kCreateInfo = "CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER)";

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw fs::FsError("Пакет тайлов «" + path_for_display(path) + "»: " + what);
}

void exec(sqlite3* db, const std::string& path, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string what = err ? err : "ошибка SQLite";
    sqlite3_free(err);
    fail(path, what);
  }
}

}  // namespace

TilePackage::TilePackage(std::string path, const std::string& format, int z_min, int z_max)
    : path_(std::move(path)), part_(path_ + ".part"), osmand_(format == "osmand") {
  if (format != "osmand" && format != "locus") fail(path_, "неизвестный формат");
  if (z_min > z_max) fail(path_, "зум \"от\" больше зума \"до\"");
  std::remove(part_.c_str());  // a part left by an earlier run
  if (sqlite3_open_v2(part_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    // Copied before close_db(), since the message belongs to the handle, which SQLite can return
    // even when opening fails.
    std::string what = db_ ? sqlite3_errmsg(db_) : "не открыт";
    close_db();
    fail(path_, what);
  }
  try {
    // One transaction for the whole download: its tiles reach the disk in large writes,
    // and a crash leaves only the ".part" file.
    exec(db_, path_, "PRAGMA journal_mode=OFF");
    exec(db_, path_, "BEGIN");
    exec(db_, path_, kCreateTiles);
    exec(db_, path_, kCreateInfo);
    sqlite3_stmt* info = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT INTO info VALUES (?, ?)", -1, &info, nullptr) != SQLITE_OK) fail(path_, sqlite3_errmsg(db_));
    // The reversed form swaps the ends: zooms 8 to 15 are stored as minzoom 17 - 15 = 2 and
    // maxzoom 17 - 8 = 9.
    sqlite3_bind_int(info, 1, osmand_ ? z_min : 17 - z_max);
    sqlite3_bind_int(info, 2, osmand_ ? z_max : 17 - z_min);
    int rc = sqlite3_step(info);
    sqlite3_finalize(info);
    if (rc != SQLITE_DONE) fail(path_, sqlite3_errmsg(db_));
    if (sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO tiles VALUES (?,?,?,?,?)", -1, &insert_, nullptr) != SQLITE_OK) {
      fail(path_, sqlite3_errmsg(db_));
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so the part file is removed here.
    discard();
    throw;
  }
}

TilePackage::~TilePackage() { discard(); }

// The statement goes first: sqlite3_close refuses a connection that still has one. Takes no lock,
// so discard() can call it while holding mu_.
void TilePackage::close_db() {
  if (insert_) sqlite3_finalize(insert_);
  insert_ = nullptr;
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

void TilePackage::add(std::int64_t x, std::int64_t y, int z, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  // A tile that arrives after finish() or discard() ends here as an exception, which TileDownload
  // counts as an error.
  if (!insert_) fail(path_, "уже закрыт");
  // SQLite rejects new bindings on a statement that has been stepped and not reset.
  sqlite3_reset(insert_);
  sqlite3_bind_int64(insert_, 1, x);
  sqlite3_bind_int64(insert_, 2, y);
  sqlite3_bind_int(insert_, 3, osmand_ ? z : 17 - z);
  sqlite3_bind_int(insert_, 4, 0);
  sqlite3_bind_blob64(insert_, 5, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  if (sqlite3_step(insert_) != SQLITE_DONE) fail(path_, sqlite3_errmsg(db_));
  // Adds 0 when the insert was ignored: s is always 0, so a repeated x, y, z keeps the first image
  // and is not counted again.
  stored_ += sqlite3_changes(db_);
}

std::int64_t TilePackage::stored() {
  std::lock_guard<std::mutex> lock(mu_);
  return stored_;
}

std::int64_t TilePackage::finish() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!db_) fail(path_, "уже закрыт");
  if (insert_) sqlite3_finalize(insert_);
  insert_ = nullptr;
  exec(db_, path_, "COMMIT");
  if (sqlite3_close(db_) != SQLITE_OK) fail(path_, sqlite3_errmsg(db_));
  db_ = nullptr;
  // Comes after the commit and the close, so the chosen path receives a complete database; rename
  // replaces a file already there.
  if (std::rename(part_.c_str(), path_.c_str()) != 0) fail(path_, "не удалось переименовать временный файл");
  return stored_;
}

void TilePackage::discard() {
  std::lock_guard<std::mutex> lock(mu_);
  // After a successful finish() db_ is null, so the destructor's call does nothing.
  if (!db_) return;
  close_db();
  std::remove(part_.c_str());
}

}  // namespace kestrune
