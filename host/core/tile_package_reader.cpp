/*
 * Opens a tile database read-only, works out which of three storage layouts it has, then serves
 * single tiles and lists of positions by map zoom. open() checks the file's head, connects and
 * runs detect(), which has to succeed before a reader is handed out: it fills info_ and prepares
 * read_stmt_, on which later calls rely. Stored zooms and rows are turned into map ones during
 * detection and back into stored ones for a lookup. read() and index() share one connection under
 * mutex_, and step budgets bound the scans of open() and index().
 */
#include "tile_package_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "path_text.h"
#include "tile_limits.h"

namespace kestrune::tiles {
namespace {

constexpr int kLocusBase = 17;         // the "locus" form stores 17 − zoom
constexpr int kStepsPerCheck = 10000;  // how often the progress handler counts down the budget

// Finalizes its statement on every way out of a scope, a thrown PackageError included. Copying one
// would finalize the same statement twice.
struct Stmt {
  sqlite3_stmt* s;
  ~Stmt() { sqlite3_finalize(s); }
};

std::string base_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts the last extension only ("a.b.db" gives "a.b"); a name whose only dot comes first stays
// whole.
std::string stem(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Longitude of a column's west edge: column 1 at zoom 1 gives 1 / 2 * 360 - 180 = 0. Pass x + 1
// for the east edge.
double tile_lon(double x, int z) { return x / std::ldexp(1.0, z) * 360.0 - 180.0; }
// Latitude of a row's north edge by the inverse Web Mercator formula: row 0 gives about 85.0511,
// the middle of the grid 0. Pass y + 1 for the south edge.
double tile_lat(double y, int z) {
  const double n = M_PI - 2.0 * M_PI * y / std::ldexp(1.0, z);
  return 180.0 / M_PI * std::atan(std::sinh(n));
}

// The zoom is tested before the shift that depends on it. Comparing the largest column and row is
// enough at the upper end; at zoom 2 they may be 3 at most.
bool fits(const LevelExtent& l, long long zoom) {
  if (zoom < 0 || zoom > kMaxZoom || l.x_min < 0 || l.y_min < 0) return false;
  const long long size = 1LL << zoom;
  return l.x_max < size && l.y_max < size;
}

// The subtraction is its own inverse: stored 3 is zoom 14, and zoom 14 is stored as 3.
long long zoom_of(Format form, long long stored) {
  return form == Format::SqliteDbLocus ? kLocusBase - stored : stored;
}

// How far apart the levels' centres lie, in tiles of the coarser level of each pair: about 1 at
// most for the right reading, as every level of a download covers the same area.
double centre_spread(const std::vector<LevelExtent>& levels, Format form) {
  struct Centre {
    long long zoom;
    double x, y;
  };
  // Centres are kept as fractions of the world's width and height, so levels of different zooms
  // compare directly. The + 1 takes in the last tile's far edge: columns 4–5 at zoom 3 centre on
  // 10 / 2 / 8 = 0.625.
  std::vector<Centre> centres;
  for (const LevelExtent& l : levels) {
    const long long zoom = zoom_of(form, l.z);
    if (!fits(l, zoom)) continue;
    const double size = std::ldexp(1.0, static_cast<int>(zoom));
    centres.push_back({zoom, (l.x_min + l.x_max + 1) / 2.0 / size, (l.y_min + l.y_max + 1) / 2.0 / size});
  }
  double worst = 0;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    for (std::size_t j = i + 1; j < centres.size(); ++j) {
      // Scales the gap to tiles of the coarser level: centres 0.25 apart in x at zooms 3 and 5 are
      // 0.25 * 8 = 2 tiles apart.
      const double coarse = std::ldexp(1.0, static_cast<int>(std::min(centres[i].zoom, centres[j].zoom)));
      worst =
          std::max(worst, (std::fabs(centres[i].x - centres[j].x) + std::fabs(centres[i].y - centres[j].y)) * coarse);
    }
  }
  return worst;
}

// A level counts in full or not at all: one column or row off the grid drops all its tiles from
// the sum.
long long fitting_tiles(const std::vector<LevelExtent>& levels, Format form) {
  long long n = 0;
  for (const LevelExtent& l : levels) {
    if (fits(l, zoom_of(form, l.z))) n += l.count;
  }
  return n;
}

std::string lower(std::string s) {
  // The cast matters because std::tolower is undefined for negative char values other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string column_text(sqlite3_stmt* stmt, int i) {
  // The text is asked for before its length, since the call may convert the value and the length
  // must be that of the converted text. NULL becomes an empty string.
  const unsigned char* t = sqlite3_column_text(stmt, i);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)))
           : "";
}

bool sane_bounds(const Bounds& b) {
  // NaN and infinity are refused first. As west must be less than east, a box across the 180°
  // meridian is refused too.
  return std::isfinite(b.west) && std::isfinite(b.east) && std::isfinite(b.south) && std::isfinite(b.north) &&
         b.west >= -180 && b.east <= 180 && b.south >= -90 && b.north <= 90 && b.west < b.east && b.south < b.north;
}

// MBTiles `bounds`: "west,south,east,north".
std::optional<Bounds> parse_bounds(const std::string& text) {
  Bounds b;
  double* parts[] = {&b.west, &b.south, &b.east, &b.north};
  const char* p = text.c_str();
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    *parts[i] = std::strtod(p, &end);
    // strtod leaves end at p when it finds no number, so an empty field fails here. It skips
    // leading spaces itself; the loop below takes those after the number.
    if (end == p) return std::nullopt;
    p = end;
    while (*p == ' ') ++p;
    if (i < 3) {
      if (*p != ',') return std::nullopt;
      ++p;
    }
  }
  if (*p != '\0' || !sane_bounds(b)) return std::nullopt;
  // Latitudes are cut to the edge of the Web Mercator square, so a stated -90 to 90 becomes
  // -85.0511 to 85.0511.
  b.south = std::max(b.south, -85.0511), b.north = std::min(b.north, 85.0511);
  return b;
}

// SQLite answers "not a database" for a file that is none and for a database whose header
// fields or first page are garbage alike; only the file's first 16 bytes tell the two apart.
// An empty file is an empty database to SQLite.
enum class Head { Sqlite, Other, Unreadable };

Head file_head(const std::string& path) {
  static const char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  // O_NONBLOCK keeps the open from waiting for a writer should the path name a pipe by now.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Head::Unreadable;
  char head[sizeof kMagic];
  ssize_t n;
  do n = ::pread(fd, head, sizeof head, 0);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return Head::Unreadable;
  // A file of 1 to 15 bytes fails the length test and counts as Other; only a wholly empty one
  // passes without the magic.
  const bool magic = n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kMagic, sizeof head) == 0;
  return n == 0 || magic ? Head::Sqlite : Head::Other;
}

}  // namespace

// Judges by the leading bytes alone. In WebP the four bytes between "RIFF" and "WEBP" hold a size
// and are not compared. With nullptr, read() treats the tile as absent.
const char* image_mime(std::string_view b) {
  if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
      static_cast<unsigned char>(b[2]) == 0xFF)
    return "image/jpeg";
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "image/webp";
  return nullptr;
}

const char* format_name(Format format) {
  switch (format) {
    case Format::SqliteDbLocus: return "locus";
    case Format::SqliteDbOsmand: return "osmand";
    case Format::MBTiles: return "mbtiles";
  }
  return "";
}

// Decides by the first clue that settles it: the stated numbering, then how many tiles fit their
// grids, then how well the level centres agree. Column 9000 stored under z 3 cannot lie on a grid
// of 8, but fits zoom 14, so it speaks for the locus form.
Format sqlitedb_form(const std::vector<LevelExtent>& levels, const std::string& numbering) {
  const std::string n = lower(numbering);
  if (n == "bigplanet") return Format::SqliteDbLocus;
  if (n == "simple") return Format::SqliteDbOsmand;
  const long long locus = fitting_tiles(levels, Format::SqliteDbLocus);
  const long long osmand = fitting_tiles(levels, Format::SqliteDbOsmand);
  if (locus != osmand) return locus > osmand ? Format::SqliteDbLocus : Format::SqliteDbOsmand;
  // The small margin keeps rounding from deciding a tie; equal spreads, as with a single level,
  // fall to the locus form.
  if (centre_spread(levels, Format::SqliteDbOsmand) + 1e-9 < centre_spread(levels, Format::SqliteDbLocus))
    return Format::SqliteDbOsmand;
  return Format::SqliteDbLocus;
}

// Takes over the connection, which the destructor closes.
PackageReader::PackageReader(std::string path, sqlite3* db) : path_(std::move(path)), db_(db) {}

PackageReader::~PackageReader() {
  sqlite3_finalize(read_stmt_);
  sqlite3_close_v2(db_);
}

std::unique_ptr<PackageReader> PackageReader::open(const std::string& path, long long step_budget) {
  const std::string shown = path_for_display(base_name(path));
  struct stat st;
  // A zero byte inside the path is refused because c_str() would end there and name another file.
  if (path.empty() || path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0)
    throw PackageError("Файл не найден: " + shown);
  if (!S_ISREG(st.st_mode)) throw PackageError("Это не файл: " + shown);
  const Head head = file_head(path);
  if (head == Head::Unreadable) throw PackageError("Не удалось прочитать файл: " + shown);
  if (head == Head::Other) throw PackageError("Не пакет тайлов (не база SQLite): " + shown);
  // From here on, a file that SQLite cannot read is a damaged package.
  sqlite3* db = nullptr;
  // NOMUTEX: the package guards its one connection itself.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still hand back a connection, which has to be released.
    sqlite3_close_v2(db);
    throw PackageError("Не удалось открыть пакет: " + shown);
  }
  // The reader owns the connection from here, so an exception from detect() closes it as well.
  std::unique_ptr<PackageReader> package(new PackageReader(path, db));
  // Waits up to two seconds for another connection's lock before a query fails as busy.
  sqlite3_busy_timeout(db, 2000);
  // No value this connection makes or reads may outgrow a tile: a computed column cannot
  // build a huge blob in memory.
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(kTileMaxBytes));
  package->limit_steps(step_budget);
  package->detect();
  package->limit_steps(0);
  return package;
}

// The budget belongs to the whole connection, not to one statement, so whoever sets it must lift
// it with 0 before other queries run.
void PackageReader::limit_steps(long long budget) {
  if (budget <= 0) {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    return;
  }
  steps_left_ = budget;
  sqlite3_progress_handler(
      db_, kStepsPerCheck,
      [](void* p) -> int {
        auto* self = static_cast<PackageReader*>(p);
        self->steps_left_ -= kStepsPerCheck;
        // Nonzero makes the running step end with SQLITE_INTERRUPT. The count is coarse: a budget
        // of 25000 goes to 15000, 5000, then -5000, so the third check stops the query.
        return self->steps_left_ < 0;
      },
      this);
}

// The caller owns the returned statement. Failure throws, with damage told apart from a database
// that merely lacks what the query needs.
sqlite3_stmt* PackageReader::prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    const std::string shown = path_for_display(base_name(path_));
    if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) throw PackageError("Пакет тайлов повреждён: " + shown);
    throw PackageError("Не пакет тайлов (" + std::string(sqlite3_errmsg(db_)) + "): " + shown);
  }
  return stmt;
}

// Throws on every path, so callers need no return after it. An interrupt here means the step
// budget ran out; other codes are reported as damage.
void PackageReader::refuse_step(int rc) {
  const std::string shown = path_for_display(base_name(path_));
  if (rc == SQLITE_INTERRUPT) throw PackageError("Пакет тайлов слишком велик, чтобы его открыть: " + shown);
  throw PackageError("Пакет тайлов повреждён: " + shown);
}

// "table", "view", "virtual" or "shadow" for the object of this name in the file, "" when none.
std::string PackageReader::object_type(const char* name) {
  Stmt stmt{prepare("SELECT type FROM pragma_table_list(?1) WHERE schema = 'main'")};
  sqlite3_bind_text(stmt.s, 1, name, -1, SQLITE_STATIC);
  const int rc = sqlite3_step(stmt.s);
  // The text is copied into the result before Stmt finalizes the statement that holds it.
  if (rc == SQLITE_ROW) return column_text(stmt.s, 0);
  if (rc != SQLITE_DONE) refuse_step(rc);
  return "";
}

void PackageReader::detect() {
  const std::string shown = path_for_display(base_name(path_));
  // Only stored rows are tiles: a view or a virtual table can compute rows without end.
  const std::string tiles_type = object_type("tiles");
  if (tiles_type == "view") throw PackageError("Не пакет тайлов (представление вместо таблицы тайлов): " + shown);
  // An empty type passes: a missing table yields no columns below and is refused for that.
  if (!tiles_type.empty() && tiles_type != "table")
    throw PackageError("Не пакет тайлов (виртуальная таблица вместо таблицы тайлов): " + shown);
  std::vector<std::string> columns;
  {
    Stmt cols{prepare("SELECT lower(name) FROM pragma_table_info('tiles')")};
    int rc;
    while ((rc = sqlite3_step(cols.s)) == SQLITE_ROW) columns.push_back(column_text(cols.s, 0));
    if (rc != SQLITE_DONE) refuse_step(rc);
  }
  auto has = [&](const char* c) { return std::find(columns.begin(), columns.end(), c) != columns.end(); };
  // When a table has both sets of columns, the MBTiles reading wins in the choices that follow.
  const bool mbtiles = has("zoom_level") && has("tile_column") && has("tile_row") && has("tile_data");
  const bool sqlitedb = has("x") && has("y") && has("z") && has("image");
  if (!mbtiles && !sqlitedb) throw PackageError("Не пакет тайлов (нет таблицы тайлов): " + shown);

  std::vector<LevelExtent> levels;
  {
    // One row per stored zoom gives the extents that the format and bounds are worked out from;
    // they stay in stored numbering until converted further down.
    Stmt scan{prepare(mbtiles ? "SELECT zoom_level, min(tile_column), max(tile_column), min(tile_row), max(tile_row), "
                                "count(*) FROM tiles GROUP BY zoom_level"
                              : "SELECT z, min(x), max(x), min(y), max(y), count(*) FROM tiles GROUP BY z")};
    int rc;
    while ((rc = sqlite3_step(scan.s)) == SQLITE_ROW) {
      LevelExtent l;
      l.z = sqlite3_column_int64(scan.s, 0);
      l.x_min = sqlite3_column_int64(scan.s, 1), l.x_max = sqlite3_column_int64(scan.s, 2);
      l.y_min = sqlite3_column_int64(scan.s, 3), l.y_max = sqlite3_column_int64(scan.s, 4);
      l.count = sqlite3_column_int64(scan.s, 5);
      levels.push_back(l);
    }
    if (rc != SQLITE_DONE) refuse_step(rc);
  }

  info_.name = path_for_display(stem(base_name(path_)));
  std::optional<Bounds> stated;
  if (mbtiles) {
    info_.format = Format::MBTiles;
    sqlite3_stmt* meta = nullptr;
    if (object_type("metadata") == "table" &&
        sqlite3_prepare_v2(db_, "SELECT lower(name), value FROM metadata", -1, &meta, nullptr) == SQLITE_OK) {
      // A failed step just ends the loop: the name and bounds are optional, with the file name and
      // the computed box to fall back on.
      while (sqlite3_step(meta) == SQLITE_ROW) {
        const std::string key = column_text(meta, 0), value = column_text(meta, 1);
        if (key == "name" && !value.empty() && value.size() <= 200) info_.name = path_for_display(value);
        if (key == "bounds") stated = parse_bounds(value);
      }
    }
    sqlite3_finalize(meta);
    // MBTiles rows count from the south: the rows of the map are 2^z − 1 − row.
    for (LevelExtent& l : levels) {
      // Skipped to keep the shift defined; fits() drops such a level later.
      if (l.z < 0 || l.z > kMaxZoom) continue;
      const long long last = (1LL << l.z) - 1;
      // The flip swaps the ends: at zoom 3, where the last row is 7, stored rows 1–2 become 5–6. A
      // stored row beyond the last turns negative, which fits() refuses.
      const long long y_min = last - l.y_max, y_max = last - l.y_min;
      l.y_min = y_min, l.y_max = y_max;
    }
  } else {
    // Stays empty without a readable `info` row, and sqlitedb_form() then goes by the extents.
    std::string numbering;
    sqlite3_stmt* num = nullptr;
    if (object_type("info") == "table" &&
        sqlite3_prepare_v2(db_, "SELECT tilenumbering FROM info LIMIT 1", -1, &num, nullptr) == SQLITE_OK &&
        sqlite3_step(num) == SQLITE_ROW)
      numbering = column_text(num, 0);
    sqlite3_finalize(num);
    info_.format = sqlitedb_form(levels, numbering);
  }

  // Only levels whose tiles fit their zoom's grid count; an `info` or `metadata` zoom is never trusted.
  bool any = false;
  // Starts inside out, so the first level that fits replaces all four sides.
  Bounds b{180, 90, -180, -90};
  for (const LevelExtent& l : levels) {
    const long long zoom = mbtiles ? l.z : zoom_of(info_.format, l.z);
    if (!fits(l, zoom)) continue;
    const int z = static_cast<int>(zoom);
    info_.min_zoom = any ? std::min(info_.min_zoom, z) : z;
    info_.max_zoom = any ? std::max(info_.max_zoom, z) : z;
    info_.tile_count += static_cast<std::size_t>(l.count);
    b.west = std::min(b.west, tile_lon(static_cast<double>(l.x_min), z));
    // One past the last column, since tile_lon() gives a west edge; the south side below needs the
    // same for rows.
    b.east = std::max(b.east, tile_lon(static_cast<double>(l.x_max + 1), z));
    b.north = std::max(b.north, tile_lat(static_cast<double>(l.y_min), z));
    b.south = std::min(b.south, tile_lat(static_cast<double>(l.y_max + 1), z));
    any = true;
  }
  if (!any) throw PackageError("В пакете нет тайлов: " + shown);
  info_.bounds = stated ? *stated : b;

  // The size is asked first, so a stored blob beyond a tile's size is never read in.
  read_stmt_ =
      prepare(mbtiles ? "SELECT tile_data FROM tiles WHERE tile_column=?1 AND tile_row=?2 AND zoom_level=?3 "
                        "AND length(tile_data) <= ?4 LIMIT 1"
                      : "SELECT image FROM tiles WHERE x=?1 AND y=?2 AND z=?3 AND length(image) <= ?4 LIMIT 1");
}

std::optional<Tile> PackageReader::read(int z, int x, int y) {
  // Besides saving a query, this keeps the shift below defined: both limits come from levels that
  // passed fits().
  if (z < info_.min_zoom || z > info_.max_zoom) return std::nullopt;
  const long long size = 1LL << z;
  if (x < 0 || y < 0 || x >= size || y >= size) return std::nullopt;
  long long row = y, stored_z = z;
  // Undoes the flip made in detect(): map row 5 at zoom 3 is stored as 8 - 1 - 5 = 2.
  if (info_.format == Format::MBTiles) row = size - 1 - y;
  if (info_.format == Format::SqliteDbLocus) stored_z = kLocusBase - z;

  // Held until the bytes are copied, because calls share read_stmt_ and its blob pointer ends with
  // the next reset.
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_reset(read_stmt_);
  sqlite3_bind_int64(read_stmt_, 1, x);
  sqlite3_bind_int64(read_stmt_, 2, row);
  sqlite3_bind_int64(read_stmt_, 3, stored_z);
  sqlite3_bind_int64(read_stmt_, 4, static_cast<sqlite3_int64>(kTileMaxBytes));
  std::optional<Tile> out;
  if (sqlite3_step(read_stmt_) == SQLITE_ROW) {
    // A zero-length blob comes back as a null pointer, hence the empty string in its place.
    const void* blob = sqlite3_column_blob(read_stmt_, 0);
    const int n = sqlite3_column_bytes(read_stmt_, 0);
    std::string bytes(static_cast<const char*>(blob ? blob : ""), blob ? static_cast<std::size_t>(n) : 0);
    if (const char* mime = image_mime(bytes)) out = Tile{std::move(bytes), mime};
  }
  // Ends the read here rather than at the next call, so no lock on the file lingers between tiles.
  sqlite3_reset(read_stmt_);
  return out;
}

// Gives positions as a flat list, x then y for each tile, in map rows. A zoom outside the package
// gives an empty list that is not marked truncated.
TileIndex PackageReader::index(int z, std::size_t max_tiles, long long step_budget) {
  TileIndex out;
  if (z < info_.min_zoom || z > info_.max_zoom) return out;
  const long long size = 1LL << z;
  const bool mbtiles = info_.format == Format::MBTiles;
  const long long stored_z = info_.format == Format::SqliteDbLocus ? kLocusBase - z : z;

  // Taken before the scan statement is made, so that statement is finalized while the lock is
  // still held; the connection has no mutex of its own.
  std::lock_guard<std::mutex> lock(mutex_);
  // Only positions on the zoom's grid: a damaged row must not draw far off the map.
  Stmt scan{
      prepare(mbtiles ? "SELECT tile_column, tile_row FROM tiles WHERE zoom_level=?1 AND tile_column BETWEEN 0 AND ?2 "
                        "AND tile_row BETWEEN 0 AND ?2 LIMIT ?3"
                      : "SELECT x, y FROM tiles WHERE z=?1 AND x BETWEEN 0 AND ?2 AND y BETWEEN 0 AND ?2 LIMIT ?3")};
  sqlite3_bind_int64(scan.s, 1, stored_z);
  sqlite3_bind_int64(scan.s, 2, size - 1);
  sqlite3_bind_int64(scan.s, 3, static_cast<sqlite3_int64>(max_tiles) + 1);  // one more tells "truncated"
  limit_steps(step_budget);
  int rc;
  while ((rc = sqlite3_step(scan.s)) == SQLITE_ROW) {
    // Tested before storing: with max_tiles 2, a third row sets the mark and is not added, while
    // exactly two rows end the loop unmarked.
    if (out.xy.size() / 2 == max_tiles) {
      out.truncated = true;
      break;
    }
    const long long row = sqlite3_column_int64(scan.s, 1);
    out.xy.push_back(static_cast<std::int32_t>(sqlite3_column_int64(scan.s, 0)));
    out.xy.push_back(static_cast<std::int32_t>(mbtiles ? size - 1 - row : row));
  }
  // Lifted under the lock, or a later read() would run on what is left of this budget.
  limit_steps(0);
  // Out of steps, or a damaged page: what was read is given, marked as not all.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) out.truncated = true;
  return out;
}

}  // namespace kestrune::tiles
