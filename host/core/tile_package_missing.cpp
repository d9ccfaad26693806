#include "tile_package_missing.h"

#include <sqlite3.h>

#include "fs_ops.h"
#include "tile_package_sqlite.h"

namespace kestrune {

MissingTiles missing_tiles(sqlite3* db, bool osmand, const std::vector<TileRange>& ranges) {
  std::int64_t total = 0;
  std::vector<std::int64_t> first;  // each range's first bit
  for (const TileRange& r : ranges) {
    first.push_back(total);
    total += r.count();
    if (total > kMissingMaxPositions) throw fs::FsError("Область слишком велика для поиска недостающих тайлов");
  }
  std::vector<bool> present(static_cast<std::size_t>(total), false);
  sqlite3_stmt* scan = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT x, y, z FROM tiles", -1, &scan, nullptr) != SQLITE_OK) {
    throw fs::FsError("Пакет тайлов не читается: " + sqlite_failure(db));
  }
  MissingTiles out;
  int rc;
  while ((rc = sqlite3_step(scan)) == SQLITE_ROW) {
    std::int64_t x = sqlite3_column_int64(scan, 0), y = sqlite3_column_int64(scan, 1);
    int stored = sqlite3_column_int(scan, 2);
    int z = osmand ? stored : 17 - stored;
    for (std::size_t i = 0; i < ranges.size(); i++) {
      const TileRange& r = ranges[i];
      if (r.z != z || x < r.x_min || x > r.x_max || y < r.y_min || y > r.y_max) continue;
      std::size_t bit = static_cast<std::size_t>(first[i] + (x - r.x_min) * (r.y_max - r.y_min + 1) + (y - r.y_min));
      if (!present[bit]) out.present++;
      present[bit] = true;
      break;
    }
  }
  sqlite3_finalize(scan);
  if (rc != SQLITE_DONE) throw fs::FsError("Пакет тайлов не читается: " + sqlite_failure(db));
  std::size_t bit = 0;
  for (const TileRange& r : ranges) {
    for (std::int64_t x = r.x_min; x <= r.x_max; x++) {
      std::int64_t run_from = -1;
      for (std::int64_t y = r.y_min; y <= r.y_max; y++, bit++) {
        if (present[bit]) {
          if (run_from >= 0) out.runs.push_back({r.z, x, run_from, y - 1});
          run_from = -1;
          continue;
        }
        out.missing++;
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
  return {{"present", missing.present}, {"missing", missing.missing}, {"runs", runs}};
}

}  // namespace kestrune
