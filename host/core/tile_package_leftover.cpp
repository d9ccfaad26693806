/*
 * Finds, keeps or removes a package that still sits under its part name. Finding and keeping both
 * open the part with SQLite first, so recovery and the check that it can be read come before its
 * tiles are reported or the file is moved; removal skips that.
 */
#include "tile_package_leftover.h"

#include <glib.h>
#include <sqlite3.h>

#include "tile_package_writer.h"
#include "tile_package_job.h"
#include "tile_package_sqlite.h"

namespace kestrune {
namespace {

// Opens the part for writing (a hot journal is rolled back on the first read) and counts its
// tiles; the part stays closed and whole afterwards.
std::int64_t count_committed_tiles(const std::string& part, std::string* job = nullptr) {
  sqlite3* db = nullptr;
  // Stays -1 until the count succeeds, so an empty package (0 tiles) differs from one that cannot
  // be read.
  std::int64_t tiles = -1;
  std::string what;
  if (sqlite3_open_v2(part.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM tiles", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
      tiles = sqlite3_column_int64(count, 0);
      if (job) *job = read_package_job(db);
    } else {
      what = sqlite_failure(db);
    }
    sqlite3_finalize(count);
  } else {
    what = sqlite_failure(db);
  }
  // Closed before the failure is raised, and also after a failed open, which can still leave a
  // handle.
  sqlite3_close(db);
  if (tiles < 0) package_fail(part, "не читается (" + what + ")");
  return tiles;
}

}  // namespace

std::optional<Leftover> find_leftover(const std::string& path) {
  const std::string part = part_path_of(path);
  if (!g_file_test(part.c_str(), G_FILE_TEST_IS_REGULAR)) return std::nullopt;
  Leftover left;
  left.tiles = count_committed_tiles(part, &left.job);
  left.replaces = g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
  return left;
}

std::int64_t keep_leftover(const std::string& path) {
  const std::string part = part_path_of(path);
  std::int64_t tiles = count_committed_tiles(part);
  move_part_into_place(part, path, path);
  return tiles;
}

void remove_leftover(const std::string& path) { remove_package_part(part_path_of(path)); }

}  // namespace kestrune
