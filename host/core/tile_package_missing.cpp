/*
 * Compares an area, given as rectangles per zoom, with the rows of a tile package and lists what
 * is still to be fetched. AreaBits numbers the area's positions, mark() sets the bits of the
 * positions a query returns, and missing_tiles() walks the area in the same numbering to gather
 * the positions to fetch into column runs. The JSON functions check the ranges on the way in and
 * shape the answer on the way out.
 */
#include "tile_package_missing.h"

#include <sqlite3.h>

#include "fs_ops.h"
#include "tile_package_sqlite.h"
#include "tile_package_times.h"

namespace kestrune {
namespace {

// The area's positions as one bit set: each range's bits follow the previous range's.
class AreaBits {
 public:
  AreaBits(const std::vector<TileRange>& ranges, bool osmand) : ranges_(ranges), osmand_(osmand) {
    std::int64_t total = 0;
    for (const TileRange& r : ranges) {
      first_.push_back(total);
      // The limit is tested after each range: up to zoom 30 one range counts at most 2^60
      // positions, so the sum is refused before it can overflow.
      total += r.count();
      if (total > kMissingMaxPositions) throw fs::FsError("Область слишком велика для поиска недостающих тайлов");
    }
    total_ = static_cast<std::size_t>(total);
  }
  std::size_t size() const { return total_; }
  // The bit of a stored position, or -1 outside the area.
  std::int64_t bit(std::int64_t x, std::int64_t y, int stored_zoom) const {
    int z = osmand_ ? stored_zoom : 17 - stored_zoom;
    for (std::size_t i = 0; i < ranges_.size(); i++) {
      const TileRange& r = ranges_[i];
      if (r.z != z || x < r.x_min || x > r.x_max || y < r.y_min || y > r.y_max) continue;
      // Bits go column by column, rows within a column: in a range with x 10–12 and y 5–8,
      // position (11, 7) lies 1 * 4 + 2 = 6 past the range's first bit.
      return first_[i] + (x - r.x_min) * (r.y_max - r.y_min + 1) + (y - r.y_min);
    }
    return -1;
  }

 private:
  // Held by reference, so the caller's list must outlive this object.
  const std::vector<TileRange>& ranges_;
  bool osmand_;
  std::vector<std::int64_t> first_;
  std::size_t total_ = 0;
};

// Marks the area's positions that `sql` (x, y, z rows; `since` bound to ?1 when given) lists.
std::int64_t mark(sqlite3* db, const char* sql, std::optional<std::int64_t> since, const AreaBits& area,
                  std::vector<bool>& marks) {
  sqlite3_stmt* scan = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &scan, nullptr) != SQLITE_OK) {
    throw fs::FsError("Пакет тайлов не читается: " + sqlite_failure(db));
  }
  if (since) sqlite3_bind_int64(scan, 1, *since);
  std::int64_t marked = 0;
  int rc;
  while ((rc = sqlite3_step(scan)) == SQLITE_ROW) {
    std::int64_t bit =
        area.bit(sqlite3_column_int64(scan, 0), sqlite3_column_int64(scan, 1), sqlite3_column_int(scan, 2));
    // A position outside the area, or one already marked, is passed over, so the result counts
    // distinct positions.
    if (bit < 0 || marks[static_cast<std::size_t>(bit)]) continue;
    marks[static_cast<std::size_t>(bit)] = true;
    marked++;
  }
  sqlite3_finalize(scan);
  if (rc != SQLITE_DONE) throw fs::FsError("Пакет тайлов не читается: " + sqlite_failure(db));
  return marked;
}

}  // namespace

MissingTiles missing_tiles(sqlite3* db, bool osmand, const std::vector<TileRange>& ranges,
                           std::optional<std::int64_t> stale_before) {
  AreaBits area(ranges, osmand);
  std::vector<bool> present(area.size(), false);
  MissingTiles out;
  out.present = mark(db, "SELECT x, y, z FROM tiles", std::nullopt, area, present);
  // Fresh: a time at or after the limit. A package without the table has none.
  std::vector<bool> fresh;
  if (stale_before) {
    fresh.assign(area.size(), false);
    if (has_tile_times(db))
      mark(db, "SELECT x, y, z FROM kestrune_tile_time WHERE fetched >= ?1", stale_before, area, fresh);
  }
  // Runs on across the ranges and must advance exactly as AreaBits::bit() numbers positions: by
  // range, then x, then y.
  std::size_t bit = 0;
  for (const TileRange& r : ranges) {
    for (std::int64_t x = r.x_min; x <= r.x_max; x++) {
      std::int64_t run_from = -1;
      // The bit moves in the loop header, so the continue below cannot leave it behind. With rows
      // 0–5, of which only 2 and 3 need no fetch, the runs are 0–1 and 4–5.
      for (std::int64_t y = r.y_min; y <= r.y_max; y++, bit++) {
        bool stale = present[bit] && stale_before && !fresh[bit];
        if (present[bit] && !stale) {
          if (run_from >= 0) out.runs.push_back({r.z, x, run_from, y - 1});
          run_from = -1;
          continue;
        }
        (stale ? out.stale : out.missing)++;
        if (run_from < 0) run_from = y;
      }
      if (run_from >= 0) out.runs.push_back({r.z, x, run_from, r.y_max});
    }
  }
  return out;
}

std::vector<TileRange> tile_ranges_from_json(const nlohmann::json& list) {
  if (!list.is_array()) throw fs::FsError("Диапазоны тайлов не списком");
  std::vector<TileRange> ranges;
  auto field = [](const nlohmann::json& e, const char* name) {
    if (!e.contains(name) || !e[name].is_number_integer())
      throw fs::FsError(std::string("Диапазон тайлов без «") + name + "»");
    return e[name].get<std::int64_t>();
  };
  for (const auto& e : list) {
    if (!e.is_object()) throw fs::FsError("Диапазон тайлов должен быть объектом");
    TileRange r{static_cast<int>(field(e, "z")), field(e, "xMin"), field(e, "xMax"), field(e, "yMin"),
                field(e, "yMax")};
    // A zoom out of range shifts by 0, which keeps the shift defined, and is refused just below.
    // Zoom 3 has a side of 8, so 7 is its last column and row.
    std::int64_t side = std::int64_t{1} << (r.z >= 0 && r.z <= 30 ? r.z : 0);
    if (r.z < 0 || r.z > 30 || r.x_min < 0 || r.y_min < 0 || r.x_min > r.x_max || r.y_min > r.y_max ||
        r.x_max >= side || r.y_max >= side) {
      throw fs::FsError("Диапазон тайлов вне сетки зума");
    }
    ranges.push_back(r);
  }
  return ranges;
}

nlohmann::json missing_to_json(const MissingTiles& missing) {
  nlohmann::json runs = nlohmann::json::array();
  for (const MissingRun& r : missing.runs) runs.push_back({r.z, r.x, r.y_first, r.y_last});
  return {{"present", missing.present}, {"missing", missing.missing}, {"stale", missing.stale}, {"runs", runs}};
}

}  // namespace kestrune
