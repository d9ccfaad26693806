// Which positions of an area a package does not hold yet: one pass over the package's
// primary-key index marks the present positions in a bit set, and the area's positions
// left unmarked are the missing ones. A query per position would take minutes for an area
// of a few hundred thousand tiles; the pass takes a fraction of a second. When old tiles are
// to be fetched again, a second pass over the fetch times (tile_package_times.h) marks the
// fresh ones, and the present positions left unmarked are the stale ones.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;

namespace kestrune {

// One zoom's rectangle of positions, bounds included.
struct TileRange {
  int z = 0;
  std::int64_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  std::int64_t count() const { return (x_max - x_min + 1) * (y_max - y_min + 1); }
};

// The positions to fetch (missing, and stale when asked) as runs down a column: rows y_first … y_last of column x at
// zoom z, in the download's order (zooms ascending, columns west to east, rows north to south).
struct MissingRun {
  int z = 0;
  std::int64_t x = 0, y_first = 0, y_last = 0;
};

struct MissingTiles {
  std::int64_t present = 0;  // positions of the area the package holds
  std::int64_t missing = 0;
  std::int64_t stale = 0;  // present, but fetched before the time asked (or at no known time)
  std::vector<MissingRun> runs;
};

// Areas above this many positions are refused (the bit set would not be small).
inline constexpr std::int64_t kMissingMaxPositions = 64'000'000;

// osmand: zooms stored as they are, else as 17 − zoom. stale_before: seconds since 1970; the
// tiles fetched before it are fetched again (their positions join the runs). Throws
// fs::FsError on a bad range or a failed read.
MissingTiles missing_tiles(sqlite3* db, bool osmand, const std::vector<TileRange>& ranges,
                           std::optional<std::int64_t> stale_before = std::nullopt);

// The ranges of a `tiles.missing` call: [{z, xMin, xMax, yMin, yMax}, ...].
std::vector<TileRange> tile_ranges_from_json(const nlohmann::json& list);
nlohmann::json missing_to_json(const MissingTiles& missing);

}  // namespace kestrune
