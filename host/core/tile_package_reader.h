// Offline tile packages read in place: SQLiteDB (tables `tiles` (x, y, z, s, image) and `info`)
// in its two zoom conventions, and MBTiles (`tiles` (zoom_level, tile_column, tile_row,
// tile_data) with rows counted from the south, and `metadata`). The file is opened read-only
// with the system's SQLite and only the tile asked for is read, never the whole package.
//
// SQLiteDB stores its zoom either as 17 − zoom ("locus", the RMaps/Locus form) or as the zoom
// itself ("osmand"). Neither form marks itself (the `info` row holds the stored range either
// way), so the form is told from the tiles present: a tile's column and row must fit the grid
// of its zoom, which rules one reading out for all but the smallest zooms; OsmAnd's own
// `tilenumbering` column decides where it is there; otherwise the reading whose zoom levels
// cover the same place wins, and a package of one small level is read as "locus", the form
// this program writes by default.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tiles {

// Zoom levels beyond this are not map zooms (a damaged or hostile package); they are ignored.
inline constexpr int kMaxZoom = 24;

// The most positions one zoom's index gives (its JSON stays under some 15 MB), and the SQLite
// steps it may take: a few steps a row, so a zoom of millions of rows ends in well under a second.
inline constexpr std::size_t kIndexMaxTiles = 1'000'000;
inline constexpr long long kIndexStepBudget = 50'000'000;

// SQLite steps that opening a package may take: the level summary runs about 26 steps a tile,
// so 500 million allow some 19 million tiles (a 2-million-tile package takes 52 million).
// A package that needs more is refused rather than hold a worker for ever.
inline constexpr long long kOpenStepBudget = 500'000'000;

enum class Format { SqliteDbLocus, SqliteDbOsmand, MBTiles };

// Why a file cannot be opened as a package; the text is for the user.
class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Bounds {
  double west = 0, south = 0, east = 0, north = 0;  // degrees
};

struct PackageInfo {
  Format format = Format::SqliteDbLocus;
  std::string name;  // the file name without extension, or MBTiles `name`
  int min_zoom = 0;
  int max_zoom = 0;
  Bounds bounds;
  std::size_t tile_count = 0;
};

// The positions a package holds at one zoom, as x0, y0, x1, y1, … (rows from the north); a
// position stored more than once is listed once per row. truncated: the zoom holds more than
// were listed (the limit or the step budget was reached).
struct TileIndex {
  std::vector<std::int32_t> xy;
  bool truncated = false;
};

struct Tile {
  std::string bytes;
  const char* mime = nullptr;
};

// "image/jpeg", "image/png", "image/webp" by the bytes' signature; nullptr for anything else.
const char* image_mime(std::string_view bytes);

const char* format_name(Format format);  // "locus", "osmand", "mbtiles"

class PackageReader {
 public:
  // Opens the file at path (bytes of the path) or throws PackageError naming it; opening
  // takes at most step_budget SQLite steps.
  static std::unique_ptr<PackageReader> open(const std::string& path, long long step_budget = kOpenStepBudget);
  ~PackageReader();
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  const PackageInfo& info() const { return info_; }
  const std::string& path() const { return path_; }
  // The tile at zoom z, column x and row y counted from the north (the map's numbering), when
  // the package holds one that is an image; nothing for a missing, unreadable or non-image tile,
  // or one larger than kTileMaxBytes.
  // Safe to call from several threads.
  std::optional<Tile> read(int z, int x, int y);
  // The positions held at zoom z (one pass over the rows of that zoom), at most max_tiles of
  // them and within step_budget SQLite steps. Safe to call from several threads.
  TileIndex index(int z, std::size_t max_tiles = kIndexMaxTiles, long long step_budget = kIndexStepBudget);

 private:
  PackageReader(std::string path, sqlite3* db);
  void detect();
  sqlite3_stmt* prepare(const char* sql);
  std::string object_type(const char* name);
  [[noreturn]] void refuse_step(int rc);
  // Interrupts the connection's statements after `budget` SQLite steps; 0: no limit.
  void limit_steps(long long budget);

  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* read_stmt_ = nullptr;
  std::mutex mutex_;  // one connection, one statement: reads take turns
  PackageInfo info_;
  long long steps_left_ = 0;  // while opening: the budget, counted down by the progress handler
};

// Per stored level: the range of columns and rows (for deciding the zoom form).
struct LevelExtent {
  long long z = 0;
  long long x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  long long count = 0;
};
// The zoom form of an SQLiteDB package from its levels; `numbering` is info.tilenumbering ("" if none).
Format sqlitedb_form(const std::vector<LevelExtent>& levels, const std::string& numbering);

}  // namespace kestrune::tiles
