// Continuing a package: a finished one or a killed download's part takes more tiles and
// keeps those it had whatever happens; the missing positions of an area are the set
// difference with the package's index; the job recorded at the start is read back.
#include <gtest/gtest.h>
#include <glib.h>
#include <sqlite3.h>

#include <string>

#include "test_files.h"
#include "tile_package_job.h"
#include "tile_package_leftover.h"
#include "tile_package_times.h"
#include "tile_package_writer.h"

using namespace kestrune;

namespace {

// Gives a test its own temporary folder, so packages and parts of one test cannot meet those of
// another.
class TilePackageResumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* d = g_dir_make_tmp("kestrune-resume-XXXXXX", nullptr);
    dir_ = d;
    g_free(d);
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  bool exists(const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_EXISTS); }
  std::string dir_;
};

// Writes the runs as zoom/column:first row-last row. A space follows every run, the last included,
// so expected strings end in one; no runs give an empty string.
std::string runs_text(const MissingTiles& m) {
  std::string out;
  for (const MissingRun& r : m.runs)
    out += std::to_string(r.z) + "/" + std::to_string(r.x) + ":" + std::to_string(r.y_first) + "-" +
           std::to_string(r.y_last) + " ";
  return out;
}

}  // namespace

TEST_F(TilePackageResumeTest, MissingPositionsAreRunsOfWhatTheIndexLacks) {
  std::string path = dir_ + "/m.sqlitedb";
  for (const char* format : {"locus", "osmand"}) {
    TilePackageWriter p(path, format, 9, 10);
    // Column 3 of zoom 9 holds rows 5 and 7; zoom 10 holds its whole column 6; a tile
    // outside the area counts for nothing.
    for (auto [x, y, z] : {std::tuple{3, 5, 9}, {3, 7, 9}, {6, 10, 10}, {6, 11, 10}, {100, 100, 10}})
      p.add(x, y, z, "t");
    // A range reads zoom, first and last column, first and last row, ends included. The first
    // holds 2 columns by 4 rows and the second 1 by 2, so 10 positions are asked for. The added
    // tiles cover 4 of them, and 6 are missing: rows 4 and 6 of column 3, rows 4 to 7 of column 4.
    // The full column 6 yields no run.
    std::vector<TileRange> ranges = {{9, 3, 4, 4, 7}, {10, 6, 6, 10, 11}};
    MissingTiles m = p.missing(ranges);  // the batch under way counted
    EXPECT_EQ(m.present, 4) << format;
    EXPECT_EQ(m.missing, 6) << format;
    EXPECT_EQ(runs_text(m), "9/3:4-4 9/3:6-6 9/4:4-7 ") << format;
    p.discard();
  }
}

TEST_F(TilePackageResumeTest, AFinishedPackageGrowsAndKeepsItsTilesAndJob) {
  std::string path = dir_ + "/grow.sqlitedb";
  {
    TilePackageWriter p(path, "locus", 9, 10, PackageOpening::fresh, R"({"format":"locus","zMin":9})");
    p.add(1, 1, 9, "old");
    EXPECT_EQ(p.finish(), 1);
  }
  struct Case {
    const char* what;
    bool finish;
    std::int64_t tiles;
  };
  // The order matters: the discarded round must leave the one old tile in place, because the
  // second round again expects to find exactly one held.
  for (const Case& c :
       {Case{"discarded: the package goes back as it was", false, 1}, Case{"finished with one more", true, 2}}) {
    // Zoom 12 lies above the 10 the package was made with, so resuming has to widen the stored
    // range. No job is passed, and the recorded one has to survive.
    TilePackageWriter p(path, "locus", 9, 12, PackageOpening::resume);
    EXPECT_EQ(p.held_before(), 1) << c.what;
    EXPECT_FALSE(exists(path)) << "the package grows as its part: " << c.what;
    // Position 1/1/9 is already held, so this copy is dropped: the second round ends with 2 tiles,
    // not 3, and the image read below is still the old one.
    p.add(1, 1, 9, "refetched, ignored");
    if (c.finish) {
      p.add(2, 2, 12, "new");
      EXPECT_EQ(p.finish(), c.tiles);
    } else {
      p.discard();
    }
    EXPECT_TRUE(exists(path)) << c.what;
    EXPECT_FALSE(exists(p.part_path())) << c.what;
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(read_package_job(db), R"({"format":"locus","zMin":9})");
  sqlite3_stmt* s = nullptr;
  // Locus zooms are stored as 17 minus the zoom, so the tile of zoom 9 is looked up under z = 8.
  sqlite3_prepare_v2(db, "SELECT minzoom, maxzoom, (SELECT CAST(image AS TEXT) FROM tiles WHERE z = 8) FROM info", -1,
                     &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  // 17 - 12 = 5 is the new minimum and 17 - 9 = 8 the maximum; for the first range, 9 to 10, the
  // minimum would be 7.
  EXPECT_EQ(sqlite3_column_int(s, 0), 5) << "the stored range takes in zoom 12";
  EXPECT_EQ(sqlite3_column_int(s, 1), 8);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)), "old");
  sqlite3_finalize(s);
  sqlite3_close(db);
}

TEST_F(TilePackageResumeTest, AKilledPartIsContinuedAndTheLeftoverNamesItsJob) {
  std::string path = dir_ + "/killed.sqlitedb";
  {
    TilePackageWriter p(path, "osmand", 9, 9, PackageOpening::fresh, R"({"format":"osmand"})");
    p.add(1, 1, 9, "a");
    p.finish();
  }
  ASSERT_EQ(std::rename(path.c_str(), part_path_of(path).c_str()), 0);  // as a kill leaves it
  auto left = find_leftover(path);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->job, R"({"format":"osmand"})");
  // With no package at the path, resuming takes the part itself; its one tile counts as held, and
  // finish() returns 1 + 1 = 2.
  TilePackageWriter p(path, "osmand", 9, 9, PackageOpening::resume);
  EXPECT_EQ(p.held_before(), 1);
  p.add(1, 2, 9, "b");
  EXPECT_EQ(p.finish(), 2);
  EXPECT_FALSE(exists(part_path_of(path)));
}

TEST_F(TilePackageResumeTest, AnotherFormatOrNoPackageIsRefusedAndLeftAlone) {
  std::string path = dir_ + "/osmand.sqlitedb";
  {
    TilePackageWriter p(path, "osmand", 13, 13, PackageOpening::fresh, R"({"format":"osmand"})");
    p.add(4000, 2000, 13, "a");
    p.finish();
  }
  // A constructor that throws gets no destructor call for its own object, so the refusal itself
  // must leave the package under its name and no part beside it.
  EXPECT_THROW(TilePackageWriter(path, "locus", 13, 13, PackageOpening::resume), std::exception);
  EXPECT_TRUE(exists(path));
  EXPECT_FALSE(exists(part_path_of(path)));
  EXPECT_THROW(TilePackageWriter(dir_ + "/none.sqlitedb", "locus", 9, 9, PackageOpening::resume), std::exception);
  // A killed download's part beside the package: continuing would replace the package.
  write_file(part_path_of(path), "left by a kill");
  EXPECT_THROW(TilePackageWriter(path, "osmand", 13, 13, PackageOpening::resume), std::exception);
  EXPECT_EQ(read_file(part_path_of(path)), "left by a kill");
  EXPECT_TRUE(exists(path));
}

namespace {

// Runs one statement on a closed package (as another program would).
void sql(const std::string& file, const std::string& statement) {
  // ASSERT macros return from the function, which must therefore be void; a failure ends this
  // helper but not the calling test. Opening creates an absent file, which the foreign package's
  // test relies on.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Joins the first column of the rows with spaces, in the query's order. A statement that does not
// prepare gives an empty string.
std::string text_of(const std::string& file, const std::string& query) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &s, nullptr) == SQLITE_OK) {
    while (sqlite3_step(s) == SQLITE_ROW)
      out += (out.empty() ? "" : " ") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

}  // namespace

TEST_F(TilePackageResumeTest, RefreshingFetchesAgainTheTilesOlderThanAskedAndReplacesThem) {
  std::string path = dir_ + "/old.sqlitedb";
  {
    TilePackageWriter p(path, "locus", 9, 9);
    for (int y : {1, 2, 3}) p.add(1, y, 9, "old");
    EXPECT_EQ(p.finish(), 3);
  }
  EXPECT_EQ(text_of(path, "SELECT count(*) FROM kestrune_tile_time"), "3") << "a time for every tile";
  // Row 1 fetched long ago; row 2 without a time (written by another program): both old.
  sql(path, "UPDATE kestrune_tile_time SET fetched = 1000 WHERE y = 1; DELETE FROM kestrune_tile_time WHERE y = 2");
  const std::int64_t month_ago = seconds_now() - 30 * 86400;
  std::vector<TileRange> area = {{9, 1, 1, 1, 4}};
  {
    TilePackageWriter p(path, "locus", 9, 9, PackageOpening::resume);
    MissingTiles without = p.missing(area);
    EXPECT_EQ(without.stale, 0) << "not asked: nothing is stale";
    EXPECT_EQ(runs_text(without), "9/1:4-4 ");
    // Rows 1 to 3 are present, and rows 1 and 2 of them are stale too: stale is a part of present,
    // not added to it. The runs to fetch join stale and missing positions, 1-2 and 4-4, with the
    // fresh row 3 between them.
    MissingTiles m = p.missing(area, month_ago);
    EXPECT_EQ(m.present, 3);
    EXPECT_EQ(m.missing, 1);
    EXPECT_EQ(m.stale, 2);
    EXPECT_EQ(runs_text(m), "9/1:1-2 9/1:4-4 ");
    p.add(1, 1, 9, "resumed, not refreshing: ignored");
    p.discard();
  }
  EXPECT_EQ(text_of(path, "SELECT CAST(image AS TEXT) FROM tiles WHERE y = 1"), "old");
  {
    TilePackageWriter p(path, "locus", 9, 9, PackageOpening::refresh);
    p.add(1, 1, 9, "new");  // refetched; row 2's refetch failed: nothing added for it
    p.add(1, 4, 9, "added");
    EXPECT_EQ(p.missing(area, month_ago).stale, 1) << "the batch under way counted";
    EXPECT_EQ(p.finish(), 4) << "a replaced tile is not one more";
  }
  EXPECT_EQ(text_of(path, "SELECT CAST(image AS TEXT) FROM tiles ORDER BY y"), "new old old added");
  // Row 2 is absent because it never regained a time, so a later refresh would ask for it again.
  // Row 3 keeps the time of its first fetch.
  EXPECT_EQ(
      text_of(path, "SELECT y FROM kestrune_tile_time WHERE fetched >= " + std::to_string(month_ago) + " ORDER BY y"),
      "1 3 4");
}

TEST_F(TilePackageResumeTest, APackageWithoutTimesCountsAsOldAndGainsTheTable) {
  std::string path = dir_ + "/foreign.sqlitedb";
  // z 8 is zoom 9 in the locus layout, 17 - 9, so these two rows are the positions the area below
  // asks about.
  sql(path,
      "CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s));"
      "CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER); INSERT INTO info VALUES (8, 8);"
      "INSERT INTO tiles VALUES (5, 6, 8, 0, 'theirs'), (5, 7, 8, 0, 'theirs')");
  {
    TilePackageWriter p(path, "locus", 9, 9, PackageOpening::refresh);
    MissingTiles m = p.missing({{9, 5, 5, 6, 7}}, seconds_now() - 86400);
    EXPECT_EQ(m.stale, 2);
    EXPECT_EQ(m.missing, 0);
    p.add(5, 6, 9, "ours");
    EXPECT_EQ(p.finish(), 2);
  }
  EXPECT_EQ(text_of(path, "SELECT CAST(image AS TEXT) FROM tiles ORDER BY y"), "ours theirs");
  // The refetched row alone gains a time; row 7 stays without one and so still counts as old.
  EXPECT_EQ(text_of(path, "SELECT y FROM kestrune_tile_time"), "6");
  // The layout's own tables are as they were.
  EXPECT_EQ(text_of(path, "SELECT sql FROM sqlite_master WHERE name IN ('tiles', 'info') ORDER BY name"),
            "CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER) CREATE TABLE tiles (x INTEGER, y INTEGER, z "
            "INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s))");
}
