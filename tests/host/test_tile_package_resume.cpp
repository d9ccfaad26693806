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
#include "tile_package_writer.h"

using namespace kestrune;

namespace {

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
  for (const Case& c :
       {Case{"discarded: the package goes back as it was", false, 1}, Case{"finished with one more", true, 2}}) {
    TilePackageWriter p(path, "locus", 9, 12, PackageOpening::resume);
    EXPECT_EQ(p.held_before(), 1) << c.what;
    EXPECT_FALSE(exists(path)) << "the package grows as its part: " << c.what;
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
  sqlite3_prepare_v2(db, "SELECT minzoom, maxzoom, (SELECT CAST(image AS TEXT) FROM tiles WHERE z = 8) FROM info", -1,
                     &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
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
