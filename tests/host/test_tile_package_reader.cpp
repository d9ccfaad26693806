/*
 * Builds small SQLite packages in a temporary folder and checks what PackageReader makes of them.
 * A test writes SQL, make turns it into a file with the sqlite3 tool, open reads that file, and
 * info, read and index are compared with positions worked out here by lon_x and lat_y. Stored
 * numbering differs by format (zoom as 17 - z, rows from the south), but the reader is asked in
 * the map's numbering throughout. Images from png_of carry their own z/x/y, so a tile taken from
 * the wrong place shows. Refusals arrive as PackageError with the file's name in the text.
 */
#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "test_files.h"
#include "tile_limits.h"
#include "tile_package_reader.h"

using namespace kestrune::tiles;

namespace {

// Packages are made by the sqlite3 command-line tool, in the exact layout of the offline download.
class PackageReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* d = g_dir_make_tmp("kestrune-tiles-XXXXXX", nullptr);
    dir_ = d;
    g_free(d);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // With -bail the tool stops at the first SQL error and exits non-zero, which fails the EXPECT
  // below. An existing file would be added to, not replaced, so each package in a test needs its
  // own name. The name goes into a shell command in single quotes and must not contain one.
  std::string make(const std::string& name, const std::string& sql) {
    const std::string path = dir_ + "/" + name;
    const std::string script = dir_ + "/make.sql";
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before the shell reads it.
    std::ofstream(script) << sql;
    const std::string cmd = "sqlite3 -bail '" + path + "' < '" + script + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << sql;
    return path;
  }
  std::string dir_;
};

// Gives the digits for an SQL blob literal X'...'.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Reading through unsigned char keeps bytes from 0x80 up positive, so the shift and mask stay
  // within the 16 digits: 0x89 gives 8 and 9.
  for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
  return out;
}

// Just the eight-byte PNG signature. The reader goes by the signature, so no real image has to
// follow it.
const std::string kPng("\x89PNG\r\n\x1a\n", 8);
// The text after the signature makes every tile's bytes different, which lets a test tell which
// tile it was given.
std::string png_of(int z, int x, int y) {
  return kPng + "tile " + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
}

// Column of the tile holding a longitude. For 37.6 at zoom 10: 217.6 / 360 * 1024 = 618.95, so
// column 618. The shift limits z to less than 31.
int lon_x(double lon, int z) { return static_cast<int>(std::floor((lon + 180.0) / 360.0 * (1 << z))); }
// Row in the Web Mercator grid, counted from the north. For 55.75 at zoom 10 the formula gives
// about 320.1, so row 320.
int lat_y(double lat, int z) {
  const double r = lat * M_PI / 180.0;
  return static_cast<int>(std::floor((1.0 - std::log(std::tan(r) + 1.0 / std::cos(r)) / M_PI) / 2.0 * (1 << z)));
}

const char* kSqliteDbSchema =
    "CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s));\n"
    "CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER);\n";

// An offline download of a 2 × 2 tile area around Moscow at zooms lo..hi, in the given form.
std::string download_sql(const std::string& form, int lo, int hi) {
  std::ostringstream sql;
  sql << kSqliteDbSchema;
  // The "locus" form stores 17 minus the zoom, so the ends change places: zooms 9 to 13 become
  // minzoom 4 and maxzoom 8.
  if (form == "locus") sql << "INSERT INTO info VALUES (" << 17 - hi << "," << 17 - lo << ");\n";
  else sql << "INSERT INTO info VALUES (" << lo << "," << hi << ");\n";
  for (int z = lo; z <= hi; ++z) {
    // The tile holding the point is the north-west one of the four, so its neighbours lie one
    // column east and one row south.
    const int x0 = lon_x(37.6, z), y0 = lat_y(55.75, z);
    for (int x = x0; x <= x0 + 1; ++x)
      for (int y = y0; y <= y0 + 1; ++y)
        sql << "INSERT OR IGNORE INTO tiles VALUES (" << x << "," << y << "," << (form == "locus" ? 17 - z : z)
            << ",0,X'" << hex(png_of(z, x, y)) << "');\n";
  }
  return sql.str();
}

}  // namespace

TEST_F(PackageReaderTest, DownloadPackagesOfBothFormsReadTheirTilesAtTheRightPlaces) {
  struct Case {
    const char* form;
    int lo, hi;
    Format expected;
  };
  const Case cases[] = {
      {"locus", 9, 13, Format::SqliteDbLocus},    {"osmand", 9, 13, Format::SqliteDbOsmand},
      {"locus", 15, 18, Format::SqliteDbLocus},  // zoom 18 is stored as −1
      {"osmand", 3, 6, Format::SqliteDbOsmand},   {"locus", 3, 6, Format::SqliteDbLocus},
      {"osmand", 12, 12, Format::SqliteDbOsmand}, {"locus", 12, 12, Format::SqliteDbLocus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + " " + std::to_string(c.lo) + "-" + std::to_string(c.hi));
    auto package = PackageReader::open(
        make(std::string("Карта_") + c.form + std::to_string(c.lo) + ".sqlitedb", download_sql(c.form, c.lo, c.hi)));
    const PackageInfo& info = package->info();
    EXPECT_EQ(info.format, c.expected);
    EXPECT_EQ(info.min_zoom, c.lo);
    EXPECT_EQ(info.max_zoom, c.hi);
    // Four tiles on each level: zooms 9 to 13 are five levels and 20 tiles.
    EXPECT_EQ(info.tile_count, static_cast<std::size_t>(4 * (c.hi - c.lo + 1)));
    // These packages carry no name of their own, so the file name without its extension serves.
    EXPECT_EQ(info.name, std::string("Карта_") + c.form + std::to_string(c.lo));
    EXPECT_LT(info.bounds.west, 37.6);
    EXPECT_GT(info.bounds.east, 37.6);
    EXPECT_LT(info.bounds.south, 55.75);
    EXPECT_GT(info.bounds.north, 55.75);
    for (int z = c.lo; z <= c.hi; ++z) {
      // The eastern neighbour is read, not the tile of the point itself, so a mix-up of x and y is
      // more likely to show.
      const int x = lon_x(37.6, z) + 1, y = lat_y(55.75, z);
      auto tile = package->read(z, x, y);
      ASSERT_TRUE(tile) << z;
      EXPECT_EQ(tile->bytes, png_of(z, x, y));
      EXPECT_STREQ(tile->mime, "image/png");
      EXPECT_FALSE(package->read(z, x + 5, y));  // outside the area
    }
    // One zoom past the last is empty; the reader does not fall back to a tile of a lower zoom.
    EXPECT_FALSE(package->read(c.hi + 1, 0, 0));
  }
}

TEST_F(PackageReaderTest, OsmAndTileNumberingDecidesWhereTheTilesCannot) {
  // One level of zoom 8 (stored 8 or 9): both readings fit the grid.
  std::string tiles = "INSERT INTO tiles VALUES (3,2,8,0,X'" + hex(kPng) + "');\n";
  const std::string schema =
      "CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s));\n";
  // The stored level 8 can mean zoom 8 or 17 - 8 = 9. Without a tilenumbering column the reader
  // takes the second, although info says 8; 'simple' selects the first and 'BigPlanet' the second
  // again.
  auto plain = PackageReader::open(
      make("plain.sqlitedb", std::string(kSqliteDbSchema) + "INSERT INTO info VALUES (8,8);\n" + tiles));
  EXPECT_EQ(plain->info().format, Format::SqliteDbLocus);
  EXPECT_EQ(plain->info().max_zoom, 9);
  auto simple = PackageReader::open(
      make("simple.sqlitedb",
           schema + "CREATE TABLE info (minzoom, maxzoom, tilenumbering);\nINSERT INTO info VALUES (8,8,'simple');\n" +
               tiles));
  EXPECT_EQ(simple->info().format, Format::SqliteDbOsmand);
  EXPECT_EQ(simple->info().max_zoom, 8);
  auto big = PackageReader::open(make(
      "big.sqlitedb",
      schema + "CREATE TABLE info (minzoom, maxzoom, tilenumbering);\nINSERT INTO info VALUES (8,8,'BigPlanet');\n" +
          tiles));
  EXPECT_EQ(big->info().format, Format::SqliteDbLocus);
}

TEST_F(PackageReaderTest, MBTilesRowsCountFromTheSouthAndMetadataNamesIt) {
  const int z = 10, x = lon_x(37.6, z), y = lat_y(55.75, z);
  // MBTiles counts rows from the south: at zoom 10 there are 1024 rows, so map row 320 is stored
  // as 1023 - 320 = 703.
  const int row = (1 << z) - 1 - y;
  const std::string jpeg("\xFF\xD8\xFF\xE0jpegdata", 11);
  // The length is passed because the size field holds zero bytes, at which a plain C string would
  // end.
  const std::string webp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);
  auto package = PackageReader::open(make(
      "peer.mbtiles",
      "CREATE TABLE metadata (name text, value text);\n"
      "INSERT INTO metadata VALUES ('name','Подмосковье'),('format','jpg'),('bounds','37.5,55.7,37.7,55.8'),"
      "('minzoom','0'),('maxzoom','99');\n"
      "CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer, tile_data blob);\n"
      "CREATE UNIQUE INDEX tile_index on tiles (zoom_level, tile_column, tile_row);\n"
      "INSERT INTO tiles VALUES (" +
          std::to_string(z) + "," + std::to_string(x) + "," + std::to_string(row) + ",X'" + hex(jpeg) +
          "');\n"
          "INSERT INTO tiles VALUES (" +
          std::to_string(z) + "," + std::to_string(x + 1) + "," + std::to_string(row) + ",X'" + hex(webp) + "');\n"));
  // Name and bounds come from the metadata, while the zoom range comes from the tiles that exist,
  // all at zoom 10.
  const PackageInfo& info = package->info();
  EXPECT_EQ(info.format, Format::MBTiles);
  EXPECT_EQ(info.name, "Подмосковье");
  EXPECT_EQ(info.min_zoom, z);
  EXPECT_EQ(info.max_zoom, z);  // not the stated 99
  EXPECT_DOUBLE_EQ(info.bounds.west, 37.5);
  EXPECT_DOUBLE_EQ(info.bounds.north, 55.8);
  auto tile = package->read(z, x, y);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->bytes, jpeg);
  EXPECT_STREQ(tile->mime, "image/jpeg");
  EXPECT_STREQ(package->read(z, x + 1, y)->mime, "image/webp");
  EXPECT_FALSE(package->read(z, x, row));  // the unflipped row holds nothing
}

TEST_F(PackageReaderTest, FilesThatAreNotPackagesAreRefusedByName) {
  const std::string text = dir_ + "/notes.sqlitedb";
  std::ofstream(text) << "just some text, long enough to look like a file header................................";
  // SQLite opens a file of zero bytes as an empty database, which is why this one is refused for
  // its missing table and not as a foreign format.
  std::ofstream(dir_ + "/nothing.mbtiles");
  // A real package with garbage after the 16 bytes of its magic: the rest of the header (SQLite
  // then says "not a database", as for a text file) or the rest of the first page ("malformed").
  const std::string whole = read_file(make("whole.sqlitedb", download_sql("locus", 8, 10)));
  // Overwrites bytes from up to but not including to and keeps the length, so the damage is in the
  // content and not in the size. Starting at 16 leaves SQLite's magic string whole; its header
  // ends at byte 100.
  const auto damaged = [&](const std::string& name, std::size_t from, std::size_t to) {
    std::string bytes = whole;
    bytes.replace(from, to - from, to - from, '\xA5');
    write_file(dir_ + "/" + name, bytes);
    return dir_ + "/" + name;
  };
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {text, "Не пакет тайлов (не база SQLite): notes.sqlitedb"},
      {dir_ + "/nothing.mbtiles", "Не пакет тайлов (нет таблицы тайлов): nothing.mbtiles"},
      {damaged("header.sqlitedb", 16, 100), "Пакет тайлов повреждён: header.sqlitedb"},
      {damaged("page.sqlitedb", 100, 4096), "Пакет тайлов повреждён: page.sqlitedb"},
      {make("other.sqlitedb", "CREATE TABLE waypoints (lat, lon);\n"), "нет таблицы тайлов"},
      {make("empty.sqlitedb", kSqliteDbSchema), "нет тайлов"},
      {dir_ + "/gone.sqlitedb", "не найден"},
      {dir_, "не файл"},
  };
  for (const Case& c : cases) {
    try {
      PackageReader::open(c.path);
      // Reached only if open did not throw. ADD_FAILURE records that and lets the remaining cases
      // run.
      ADD_FAILURE() << c.path << " opened";
    } catch (const PackageError& e) {
      // A substring search, as some rows give the full message and others just the telling part of
      // it.
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
      // For the row that passes the folder itself this is the name of the temporary folder.
      const std::string name = c.path.substr(c.path.rfind('/') + 1);
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST_F(PackageReaderTest, HostileContentGivesEmptyTilesNotFailures) {
  // Tiles that are not images, a huge info zoom and a level whose tiles fit no grid.
  std::ostringstream sql;
  sql << kSqliteDbSchema << "INSERT INTO info VALUES (-2000000000, 2000000000);\n"
      << "INSERT INTO tiles VALUES (1,1,15,0,X'" << hex("<html>not a tile</html>") << "');\n"
      << "INSERT INTO tiles VALUES (2,1,15,0,X'" << hex(kPng) << "');\n"
      << "INSERT INTO tiles VALUES (99999999,5,1000000,0,X'" << hex(kPng) << "');\n"
      << "INSERT INTO tiles VALUES (3,1,15,0,NULL);\n";
  auto package = PackageReader::open(make("hostile.sqlitedb", sql.str()));
  // The level stored as 1000000 and the enormous range in info must both be left out, which leaves
  // one zoom.
  EXPECT_EQ(package->info().min_zoom, package->info().max_zoom);
  // Taken from the reader, so the reads below hold whichever way it numbers the stored level 15.
  const int zoom = package->info().max_zoom;
  // The three tiles differ in their image alone: HTML text and NULL read as empty places, and the
  // one with a PNG signature is returned.
  EXPECT_FALSE(package->read(zoom, 1, 1));
  EXPECT_FALSE(package->read(zoom, 3, 1));
  EXPECT_TRUE(package->read(zoom, 2, 1));
  // A zoom this large, or a negative column, must be answered as an empty place before it is used
  // to compute a grid size or row.
  EXPECT_FALSE(package->read(1 << 30, 1, 1));
  EXPECT_FALSE(package->read(zoom, -1, 1));
}

// A few kilobytes that compute their rows: without end (a view over an endless recursion, a
// virtual table) or with images of 400 MB each.
TEST_F(PackageReaderTest, TilesThatAreNotAStoredTableAreRefusedNamingTheFile) {
  // The recursion has no end condition, so a query that has to read all its rows would never
  // finish. A refusal therefore has to come from how "tiles" is declared, before its rows are
  // read.
  const std::string endless = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n) ";
  struct Case {
    std::string sql, why;
  };
  // The third view has just two rows, but each computes an image of 400 MB. The virtual table is
  // spelled "Tiles" because SQLite ignores case in table names and the check has to as well.
  const Case cases[] = {
      {"CREATE VIEW tiles AS " + endless + "SELECT i AS x, 0 AS y, 0 AS z, 0 AS s, NULL AS image FROM n;\n",
       "Не пакет тайлов (представление вместо таблицы тайлов): "},
      {"CREATE VIEW tiles AS " + endless +
           "SELECT i AS zoom_level, 0 AS tile_column, 0 AS tile_row, NULL AS tile_data FROM n;\n",
       "Не пакет тайлов (представление вместо таблицы тайлов): "},
      {"CREATE TABLE stored (x, y, z, s, PRIMARY KEY (x,y,z,s));\nINSERT INTO stored VALUES (0,0,9,0),(1,0,9,0);\n"
       "CREATE VIEW tiles AS SELECT x, y, z, s, X'" +
           hex(kPng) + "' || zeroblob(400000000) AS image FROM stored;\n",
       "Не пакет тайлов (представление вместо таблицы тайлов): "},
      {"CREATE VIRTUAL TABLE Tiles USING fts5(x, y, z, image);\n",
       "Не пакет тайлов (виртуальная таблица вместо таблицы тайлов): "},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "бесконечный" + std::to_string(++n) + ".sqlitedb";
    try {
      PackageReader::open(make(name, c.sql));
      ADD_FAILURE() << c.sql << " opened";
    } catch (const PackageError& e) {
      // The whole message is compared here, file name included.
      EXPECT_EQ(e.what(), c.why + name);
    }
  }
  // An endless `info` is no reason to refuse stored tiles: it is not read.
  auto package = PackageReader::open(
      make("info.sqlitedb",
           "CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s));\n"
           "INSERT INTO tiles VALUES (3,2,9,0,X'" +
               hex(kPng) +
               "');\n"
               "CREATE VIEW info AS " +
               endless + "SELECT 'simple' AS tilenumbering FROM n WHERE i < 0;\n"));
  // The stored level 9 reads as 17 - 9 = 8. Had 'simple' been taken from the view, the zoom would
  // be 9.
  EXPECT_EQ(package->info().max_zoom, 8);
}

TEST_F(PackageReaderTest, OpeningBeyondItsStepBudgetRefusesThePackage) {
  // 20,000 tiles of zoom 12 take some 500,000 steps.
  const std::string path =
      make("много.sqlitedb", std::string(kSqliteDbSchema) +
                                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
                                 "INSERT INTO tiles SELECT 2000 + i % 100, 1000 + i / 100, 5, 0, X'" +
                                 hex(kPng) + "' FROM n;\n");
  try {
    // The second argument is the step budget, set below what this many tiles need.
    PackageReader::open(path, 100000);
    ADD_FAILURE() << "opened within 100,000 steps";
  } catch (const PackageError& e) {
    EXPECT_STREQ(e.what(), "Пакет тайлов слишком велик, чтобы его открыть: много.sqlitedb");
  }
  // The same file opens under the default budget, so it was the budget that refused it and not the
  // content.
  EXPECT_EQ(PackageReader::open(path)->info().tile_count, 20000u);
}

// The positions of a zoom, sorted, as pairs.
std::vector<std::pair<int, int>> pairs_of(const TileIndex& index) {
  std::vector<std::pair<int, int>> out;
  // xy is flat, x then y for each tile, hence the step of two; testing i + 1 keeps the second read
  // inside the vector.
  for (std::size_t i = 0; i + 1 < index.xy.size(); i += 2) out.emplace_back(index.xy[i], index.xy[i + 1]);
  // Sorting frees the tests from the order in which the index lists its tiles.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(PackageReaderTest, TheIndexOfAZoomListsItsPositionsInTheMapsNumbering) {
  const int z = 10, x = lon_x(37.6, z), y = lat_y(55.75, z);
  const std::string png = hex(kPng);
  struct Case {
    const char* name;
    std::string sql;
  };
  const Case cases[] = {
      {"locus.sqlitedb", download_sql("locus", 9, 11)},
      {"osmand.sqlitedb", download_sql("osmand", 9, 11)},
      // Rows from the south.
      {"rows.mbtiles",
       "CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer, tile_data blob);\n"
       "INSERT INTO tiles VALUES " +
           [&] {
             // Builds the rows for the same four tiles, each with a trailing comma; the last comma
             // then becomes the semicolon that ends the statement.
             std::string v;
             for (int dx = 0; dx <= 1; ++dx)
               for (int dy = 0; dy <= 1; ++dy)
                 v += "(10," + std::to_string(x + dx) + "," + std::to_string((1 << z) - 1 - (y + dy)) + ",X'" + png +
                      "'),";
             v.back() = ';';
             return v + "\n";
           }()},
  };
  // Listed by x and then y, the order pairs_of sorts into, since the vectors are compared element
  // by element.
  const std::vector<std::pair<int, int>> expected = {{x, y}, {x, y + 1}, {x + 1, y}, {x + 1, y + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto package = PackageReader::open(make(c.name, c.sql));
    const TileIndex index = package->index(z);
    EXPECT_EQ(pairs_of(index), expected);
    EXPECT_FALSE(index.truncated);
    EXPECT_TRUE(package->index(17).xy.empty());  // a zoom the package does not hold
  }
}

TEST_F(PackageReaderTest, TheIndexStopsAtItsLimitAndItsStepBudgetSayingSo) {
  // 20,000 tiles of zoom 12 ("locus": stored 5).
  auto package = PackageReader::open(
      make("много.sqlitedb", std::string(kSqliteDbSchema) +
                                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
                                 "INSERT INTO tiles SELECT 2000 + i % 100, 1000 + i / 100, 5, 0, X'" +
                                 hex(kPng) + "' FROM n;\n"));
  const TileIndex all = package->index(12);
  // Two numbers per tile: 20,000 tiles make 40,000 entries, and the limit of 500 tiles below makes
  // 1,000.
  EXPECT_EQ(all.xy.size(), 40000u);
  EXPECT_FALSE(all.truncated);
  const TileIndex limited = package->index(12, 500);
  EXPECT_EQ(limited.xy.size(), 1000u);
  EXPECT_TRUE(limited.truncated);
  // The third argument bounds the steps, so the scan ends partway and the index keeps what it had
  // by then, marked as truncated.
  const TileIndex budget = package->index(12, kIndexMaxTiles, 20000);
  EXPECT_LT(budget.xy.size(), 40000u);
  EXPECT_TRUE(budget.truncated);
  // The budget is the index's own: tiles are read as before.
  EXPECT_TRUE(package->read(12, 2000, 1000));
}

// A stored image beyond the size any tile may have is an empty place, never read in.
TEST_F(PackageReaderTest, AnImageLargerThanATileMayBeIsAnEmptyPlace) {
  // The signature is 8 bytes and zeroblob adds kTileMaxBytes - 7, so the first image is one byte
  // over the limit. The second is the signature alone and shows that the package still reads.
  // Level 9 is stored for zoom 8.
  const std::string png = "X'" + hex(kPng) + "'";
  auto package = PackageReader::open(
      make("большой.sqlitedb", std::string(kSqliteDbSchema) + "INSERT INTO tiles VALUES (0,0,9,0," + png +
                                   " || zeroblob(" + std::to_string(kestrune::kTileMaxBytes - 7) +
                                   "));\n"
                                   "INSERT INTO tiles VALUES (1,0,9,0," +
                                   png + ");\n"));
  EXPECT_FALSE(package->read(8, 0, 0));
  EXPECT_TRUE(package->read(8, 1, 0));
}

TEST_F(PackageReaderTest, ATruncatedPackageIsRefusedOrReadsEmptyTilesWithoutFailing) {
  const std::string whole = make("whole.sqlitedb", download_sql("locus", 8, 14));
  std::ifstream in(whole, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Keeps the four cuts below apart and in rising order: half the file is then more than 4096
  // bytes, and the last cut still takes off just the final 1000.
  ASSERT_GT(bytes.size(), 8192u);
  // The cuts leave the 100-byte header alone, 4096 bytes, half of the file, and all but its end.
  for (std::size_t keep : {std::size_t(100), std::size_t(4096), bytes.size() / 2, bytes.size() - 1000}) {
    SCOPED_TRACE(keep);
    const std::string cut = dir_ + "/cut.sqlitedb";
    // The same file is rewritten on each pass; the package of the previous pass was a local of the
    // try block and is gone by then.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, keep);
    try {
      auto package = PackageReader::open(cut);
      for (int z = package->info().min_zoom; z <= package->info().max_zoom; ++z)
        package->read(z, lon_x(37.6, z), lat_y(55.75, z));  // anything but a crash
    } catch (const PackageError& e) {
      // A refusal is as good as an open here, but it must be a PackageError that names the file;
      // another exception type would fail the test.
      EXPECT_NE(std::string(e.what()).find("cut.sqlitedb"), std::string::npos) << e.what();
    }
  }
}

TEST_F(PackageReaderTest, ReadsFromSeveralThreadsEachGetTheirOwnTile) {
  auto package = PackageReader::open(make("shared.sqlitedb", download_sql("osmand", 5, 14)));
  std::vector<std::thread> threads;
  // Threads count mismatches in an atomic, and the main thread checks the total once they have
  // ended.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs; the
    // package is shared by reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // Zooms cycle through 5 to 14 with an offset per thread, and the row alternates between
        // the two stored ones, so threads tend to ask for different tiles at the same moment.
        const int z = 5 + (i + t) % 10, x = lon_x(37.6, z), y = lat_y(55.75, z) + (i % 2);
        auto tile = package->read(z, x, y);
        if (!tile || tile->bytes != png_of(z, x, y)) ++wrong;
      }
    });
  }
  // Joining comes before the check and before package goes out of scope, so no thread can still be
  // reading from it.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
}

// Tiles (1, 1) and (2, 2) of zoom 2 cover the middle quarter of the world's width and
// reach from the north edge of row 1 to the south edge of row 2, mirrored about the equator.
TEST_F(PackageReaderTest, BoundsOfAOneZoomPackageAreTheOuterEdgesOfItsOuterTiles) {
  // The north edge of row 1 lies a quarter of the way down the map, at Mercator height pi * (1 - 2
  // / 4) = pi / 2, which is about 66.51 degrees. Columns 1 and 2 of four run from -90 to 90.
  const double edge_lat = std::atan(std::sinh(M_PI / 2)) * 180.0 / M_PI;
  const std::string png = hex(kPng);
  // The first package stores zoom 2 as 15. In the second, rows count from the south, so map rows 1
  // and 2 are stored as 2 and 1; it has no metadata, so its bounds must come from the tiles.
  const std::pair<std::string, std::string> packages[] = {
      {"edges.sqlitedb", std::string(kSqliteDbSchema) +
                             "INSERT INTO info VALUES (15,15);\n"
                             "INSERT INTO tiles VALUES (1,1,15,0,X'" +
                             png + "'), (2,2,15,0,X'" + png + "');\n"},
      {"edges.mbtiles",
       "CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer, tile_data blob);\n"
       "INSERT INTO tiles VALUES (2,1,2,X'" +
           png + "'), (2,2,1,X'" + png + "');\n"},
  };
  for (const auto& [name, sql] : packages) {
    auto package = PackageReader::open(make(name, sql));
    ASSERT_TRUE(package) << name;
    const PackageInfo& info = package->info();
    EXPECT_EQ(info.min_zoom, 2) << name;
    EXPECT_EQ(info.max_zoom, 2) << name;
    EXPECT_NEAR(info.bounds.south, -edge_lat, 1e-9) << name;
    EXPECT_NEAR(info.bounds.west, -90.0, 1e-9) << name;
    EXPECT_NEAR(info.bounds.north, edge_lat, 1e-9) << name;
    EXPECT_NEAR(info.bounds.east, 90.0, 1e-9) << name;
  }
}

TEST(TileImageMime, SignaturesOfTheThreeImageFormats) {
  // The fourth byte is DB here and E0 in the MBTiles test; both are taken as JPEG.
  EXPECT_STREQ(image_mime(std::string("\xFF\xD8\xFF\xDB", 4)), "image/jpeg");
  EXPECT_STREQ(image_mime(kPng), "image/png");
  // The length of 12 keeps the zero bytes of the size field, without which "WEBP" would never
  // reach the function.
  EXPECT_STREQ(image_mime(std::string("RIFF\0\0\0\0WEBP", 12)), "image/webp");
  EXPECT_EQ(image_mime("GIF89a"), nullptr);
  EXPECT_EQ(image_mime(""), nullptr);
  EXPECT_EQ(image_mime("RIFF\0\0\0\0WAVE"), nullptr);
}
