/*
 * Checks how a tile package grows from its first tile to a file under the chosen name, both on the
 * writer directly and through the JSON messages of the tiles service. Tiles go into a .part file
 * beside the target, and finish() gives it the chosen name, so many tests look at both paths.
 * Contents are read back over a separate read-only SQLite connection, which sees committed data
 * alone. In the service tests open answers with an id that add, enqueue, progress, stop and finish
 * then carry, and the runners are inline, so an answer is there when dispatch returns.
 */
#include <gtest/gtest.h>
#include <glib.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base64.h"
#include "test_files.h"
#include "tile_package_writer.h"
#include "tiles_write_service.h"
#include "tiny_disk.h"

using namespace kestrune;

namespace {

// Returns the rows as text, columns joined by | and each row closed by a newline, with NULL
// spelled out: one tile reads as "3|4|7|0|hi\n". A query that fails before its first row gives an
// empty string.
std::string query(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string out;
  sqlite3_exec(
      db, sql.c_str(),
      [](void* o, int n, char** v, char**) {
        auto* s = static_cast<std::string*>(o);
        for (int i = 0; i < n; i++) *s += std::string(i ? "|" : "") + (v[i] ? v[i] : "NULL");
        *s += "\n";
        // Zero tells sqlite3_exec to go on; any other value would stop it after this row.
        return 0;
      },
      &out, nullptr);
  sqlite3_close(db);
  return out;
}

class TilePackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* d = g_dir_make_tmp("kestrune-tiles-XXXXXX", nullptr);
    dir_ = d;
    g_free(d);
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  std::string dir_;
};

TEST_F(TilePackageTest, LayoutInfoRowAndZoomsPerFormat) {
  struct Case {
    const char* format;
    int z;
    const char* info;
    const char* z_stored;
  };
  // Locus stores 17 minus the zoom, so the declared range 9 to 13 becomes 4 to 8 and a tile of
  // zoom 13 gets z 4, while osmand keeps the numbers as they are. The third case adds zoom 18,
  // outside the range: z is 17 - 18 = -1, and the info row still says 4|8 because it comes from
  // the declared range, not from the tiles.
  for (const Case& c :
       {Case{"locus", 13, "4|8\n", "4\n"}, Case{"osmand", 13, "9|13\n", "13\n"}, Case{"locus", 18, "4|8\n", "-1\n"}}) {
    std::string path = dir_ + "/" + c.format + std::to_string(c.z) + ".sqlitedb";
    TilePackageWriter p(path, c.format, 9, 13);
    EXPECT_TRUE(g_file_test(p.part_path().c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) << "nothing at the chosen path before the end";
    // The explicit length 6 keeps the zero byte and the x after it, which a plain C string would
    // lose. The hex read back below, 89504E470078, shows that images are stored as bytes and not
    // cut at a zero.
    p.add(5, 7, c.z, std::string("\x89PNG\0x", 6));
    p.add(5, 7, c.z, "second copy, ignored");
    EXPECT_EQ(p.finish(), 1);
    EXPECT_FALSE(g_file_test(p.part_path().c_str(), G_FILE_TEST_EXISTS));
    // The rows come in the order of creation. The time table is WITHOUT ROWID, so its primary key
    // adds no second NULL row for an automatic index.
    EXPECT_EQ(query(path, "SELECT sql FROM sqlite_master ORDER BY rowid"),
              "CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s))\n"
              "NULL\n"  // the primary key's automatic index
              "CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER)\n"
              // the program's own, which readers of the layout pass over: when each tile came
              "CREATE TABLE kestrune_tile_time (x INTEGER, y INTEGER, z INTEGER, fetched INTEGER, PRIMARY KEY (x, y, "
              "z)) WITHOUT ROWID\n");
    EXPECT_EQ(query(path, "SELECT x || '/' || y || '/' || z FROM kestrune_tile_time"),
              std::string("5/7/") + c.z_stored);
    EXPECT_EQ(query(path, "SELECT minzoom || '|' || maxzoom FROM info"), c.info);
    EXPECT_EQ(query(path, "SELECT z FROM tiles"), c.z_stored);
    EXPECT_EQ(query(path, "SELECT hex(image) FROM tiles"), "89504E470078\n");
  }
}

TEST_F(TilePackageTest, DiscardLeavesNothingAndBadArgumentsAreRefused) {
  std::string path = dir_ + "/gone.sqlitedb";
  {
    TilePackageWriter p(path, "osmand", 9, 10);
    p.add(1, 1, 9, "x");
    p.discard();
    EXPECT_FALSE(g_file_test(p.part_path().c_str(), G_FILE_TEST_EXISTS));
    // After discard() the writer is closed, and add() throws instead of returning false, the
    // answer it gives for a full disk.
    EXPECT_THROW(p.add(1, 2, 9, "x"), std::exception);
  }
  EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
  // Refused in turn: an unknown format, a minimum zoom above the maximum, and a folder that does
  // not exist, which the writer does not create.
  EXPECT_THROW(TilePackageWriter(dir_ + "/a.sqlitedb", "mbtiles", 9, 10), std::exception);
  EXPECT_THROW(TilePackageWriter(dir_ + "/b.sqlitedb", "locus", 12, 10), std::exception);
  EXPECT_THROW(TilePackageWriter(dir_ + "/no/such/folder/c.sqlitedb", "locus", 9, 10), std::exception);
}

bool exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

// A full disk ends the intake and keeps what was committed: the finished package is whole and
// holds exactly what finish() says.
TEST_F(TilePackageTest, AFullDiskKeepsTheCommittedTilesAndTakesNoMore) {
  TinyDisk disk("512k");
  REQUIRE_TINY_DISK(disk);
  std::string path = disk.dir + "/полный.sqlitedb";
  TilePackageWriter p(path, "osmand", 9, 16);
  // Filling one batch with small tiles first guarantees a commit before the disk runs out, which
  // is what the lower bound on kept below rests on.
  for (int i = 0; i < kCommitEveryTiles; i++) ASSERT_TRUE(p.add(i, 0, 16, "small"));  // a batch, committed by its count
  // 16 << 10 is 16384 bytes, so about 32 such tiles would fill 512k even without the first batch;
  // the limit of 1000 just stops a loop that would otherwise never end.
  const std::string big(16 << 10, 'x');
  int taken = 0;
  while (p.add(taken, 1, 16, big)) ASSERT_LT(++taken, 1000) << "the disk never filled";
  EXPECT_TRUE(p.full());
  EXPECT_FALSE(p.add(0, 2, 16, "small")) << "nothing more once full";
  // Big tiles that were accepted but not committed may be lost here, so the count is compared with
  // stored() and with the rows in the file, not with the number of adds that returned true.
  std::int64_t kept = p.finish();
  EXPECT_GE(kept, kCommitEveryTiles);
  EXPECT_EQ(kept, p.stored());
  EXPECT_EQ(query(path, "PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(query(path, "SELECT count(*) FROM tiles"), std::to_string(kept) + "\n");
  EXPECT_FALSE(exists(p.part_path()));
}

// A batch is committed soon after its first tile even when no other tile follows it.
TEST_F(TilePackageTest, ALoneTileReachesTheFileBeforeTheEnd) {
  TilePackageWriter p(dir_ + "/один.sqlitedb", "osmand", 9, 10);
  p.add(1, 2, 9, "tile");
  std::string count;
  // Waits up to 2000 times 5 ms, about 10 seconds, for the commit. The writer is still open and no
  // finish() is called, so a count of 1 seen from this second connection can come only from a
  // commit made on its own. A read that fails meanwhile gives an empty string and is tried again.
  for (int i = 0; i < 2000 && count != "1\n"; i++) {
    count = query(p.part_path(), "SELECT count(*) FROM tiles");
    if (count != "1\n") g_usleep(5000);
  }
  EXPECT_EQ(count, "1\n");
}

// A link chosen as the package's path stays a link; its target gets the package and keeps its mode.
TEST_F(TilePackageTest, ALinkAtThePathIsWrittenThroughAndStaysALink) {
  const std::string target = dir_ + "/карты/цель.sqlitedb", link = dir_ + "/ссылка.sqlitedb";
  ASSERT_EQ(mkdir((dir_ + "/карты").c_str(), 0755), 0);
  write_file(target, "an older file");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // The link's text is relative, so it resolves from the folder holding the link, not from the
  // working directory.
  ASSERT_EQ(symlink("карты/цель.sqlitedb", link.c_str()), 0);
  TilePackageWriter p(link, "locus", 9, 10);
  // The part stands beside the target, not beside the link, so the final rename stays in one
  // folder and does not replace the link.
  EXPECT_EQ(p.part_path(), target + ".part");
  p.add(1, 2, 9, "tile");
  EXPECT_EQ(p.finish(), 1);
  struct stat st;
  // lstat looks at the link itself, while the stat below follows it to the package.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(query(target, "SELECT count(*) FROM tiles"), "1\n");
  EXPECT_FALSE(exists(link + ".part") || exists(target + ".part"));
}

// One call through the bridge; returns {ok, text}.
std::pair<bool, std::string> call(const Bridge& bridge, const nlohmann::json& message) {
  // Starts as a failure, so a message that gets no answer fails the caller's check.
  std::pair<bool, std::string> out{false, "no answer"};
  // The reply writes into a local variable by reference, so it must come before this function
  // returns. That is why the services here are installed with run_inline.
  bridge.dispatch(message.dump(), Reply([&out](bool ok, const std::string& text) { out = {ok, text}; }));
  return out;
}

TEST_F(TilePackageTest, ServiceOpenAddFinishThroughTheBridge) {
  Bridge bridge;
  install_tiles_write_service(bridge, run_inline, run_inline);
  std::string path = dir_ + "/через мост.sqlitedb";
  auto opened = call(bridge, {{"service", "tiles"},
                              {"op", "open"},
                              {"args", {{"path", path}, {"format", "locus"}, {"zMin", 9}, {"zMax", 10}}}});
  ASSERT_TRUE(opened.first) << opened.second;
  int id = std::stoi(opened.second);
  // The base64 text aGk= decodes to "hi", the image read back at the end.
  auto added = call(
      bridge,
      {{"service", "tiles"}, {"op", "add"}, {"args", {{"id", id}, {"x", 3}, {"y", 4}, {"z", 10}, {"base64", "aGk="}}}});
  ASSERT_TRUE(added.first) << added.second;
  // Three refusals follow: text that is not base64, an id that was not opened, and a column given
  // as a string. None of them closes the package or adds a tile, so finish still answers 1.
  EXPECT_FALSE(call(bridge, {{"service", "tiles"},
                             {"op", "add"},
                             {"args", {{"id", id}, {"x", 3}, {"y", 4}, {"z", 10}, {"base64", "%%"}}}})
                   .first);
  EXPECT_FALSE(call(bridge, {{"service", "tiles"},
                             {"op", "add"},
                             {"args", {{"id", id + 7}, {"x", 3}, {"y", 4}, {"z", 10}, {"base64", "aGk="}}}})
                   .first);
  EXPECT_FALSE(call(bridge, {{"service", "tiles"},
                             {"op", "add"},
                             {"args", {{"id", id}, {"x", "3"}, {"y", 4}, {"z", 10}, {"base64", "aGk="}}}})
                   .first);
  auto finished = call(bridge, {{"service", "tiles"}, {"op", "finish"}, {"args", {{"id", id}}}});
  ASSERT_TRUE(finished.first) << finished.second;
  EXPECT_EQ(finished.second, "1");
  // Zoom 10 is stored as 17 - 10 = 7, and the s column is 0.
  EXPECT_EQ(query(path, "SELECT x, y, z, s, CAST(image AS TEXT) FROM tiles"), "3|4|7|0|hi\n");
  EXPECT_FALSE(call(bridge, {{"service", "tiles"}, {"op", "finish"}, {"args", {{"id", id}}}}).first) << "closed once";
}

// The host's own download: positions handed over, counts read back, a final stop.
TEST_F(TilePackageTest, DownloadThroughTheBridge) {
  Bridge bridge;
  install_tiles_write_service(bridge, run_inline, run_inline);
  auto tiles = [&](const char* op, nlohmann::json args) {
    return call(bridge, {{"service", "tiles"}, {"op", op}, {"args", args}});
  };
  auto opened = tiles("open", {{"path", dir_ + "/lanes.sqlitedb"}, {"format", "osmand"}, {"zMin", 9}, {"zMax", 10}});
  ASSERT_TRUE(opened.first) << opened.second;
  int id = std::stoi(opened.second);
  EXPECT_FALSE(tiles("progress", {{"id", id}}).first) << "nothing handed over yet";
  // One malformed task refuses the whole list, its good first entry included: had that entry been
  // taken, the count of done tasks below would be 3 and not 2.
  EXPECT_FALSE(tiles("enqueue", {{"id", id}, {"tasks", {{1, 2, 9, "http://127.0.0.1:9/a"}, {1, 2}}}}).first);
  EXPECT_FALSE(tiles("enqueue", {{"id", id + 5}, {"tasks", nlohmann::json::array()}}).first);
  // An address that is not a web one does not refuse the list; it counts as done and as an error,
  // like the server that cannot be reached.
  ASSERT_TRUE(
      tiles("enqueue", {{"id", id}, {"tasks", {{1, 2, 9, "http://127.0.0.1:9/a"}, {1, 3, 9, "file:///etc/passwd"}}}})
          .first);
  EXPECT_EQ(tiles("progress", {{"id", id}}).second, R"({"done":2,"errors":2,"stored":0})");
  // Stopping answers with the final counts and ends the intake but leaves the package open, so
  // finish can still close it.
  EXPECT_EQ(tiles("stop", {{"id", id}}).second, R"({"done":2,"errors":2,"stored":0})");
  EXPECT_FALSE(tiles("enqueue", {{"id", id}, {"tasks", {{1, 4, 9, "http://127.0.0.1:9/a"}}}}).first)
      << "refused after the stop";
  EXPECT_EQ(tiles("finish", {{"id", id}}).second, "0");
}

// A page that died leaves its packages as a stop would: with tiles under the chosen name, an
// empty one not at all.
TEST_F(TilePackageTest, PageGoneFinishesPackagesWithTilesAndDropsEmptyOnes) {
  Bridge bridge;
  install_tiles_write_service(bridge, run_inline, run_inline);
  auto tiles = [&](const char* op, nlohmann::json args) {
    return call(bridge, {{"service", "tiles"}, {"op", op}, {"args", args}});
  };
  std::string full = dir_ + "/с тайлами.sqlitedb", empty = dir_ + "/пустой.sqlitedb";
  int with_tiles = std::stoi(tiles("open", {{"path", full}, {"format", "osmand"}, {"zMin", 9}, {"zMax", 10}}).second);
  tiles("open", {{"path", empty}, {"format", "osmand"}, {"zMin", 9}, {"zMax", 10}});
  ASSERT_TRUE(tiles("add", {{"id", with_tiles}, {"x", 1}, {"y", 2}, {"z", 9}, {"base64", "aGk="}}).first);
  bridge.page_gone();
  EXPECT_EQ(query(full, "SELECT count(*) FROM tiles"), "1\n");
  EXPECT_FALSE(g_file_test((full + ".part").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(empty.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test((empty + ".part").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(tiles("finish", {{"id", with_tiles}}).first) << "the old page's ids are gone";
}

// A host killed in the middle of a batch: the next run finds the package with the batches
// committed before (SQLite rolls the one under way back), refuses any path it did not record,
// and keeps the package under its name or removes it, as the user says.
TEST_F(TilePackageTest, AKilledDownloadIsFoundAtTheNextStartAndKeptOrRemoved) {
  // The ledger lies on disk, outside both processes, and is how the second bridge learns of the
  // first one's package.
  const std::string ledger_dir = dir_ + "/ledger";
  const int spilled = 300;  // tiles of 8 KB after the first batch: more than SQLite's cache holds
  // Both rounds share the ledger folder, so finding one entry in the second also shows that the
  // first round's decision removed its own.
  for (const char* op : {"keepLeftover", "removeLeftover"}) {
    const std::string path = dir_ + "/" + op + ".sqlitedb";
    // The writer runs in a child process because SIGKILL gives it no chance to run destructors or
    // finish the package, and the test itself must live on.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Bridge bridge;
      install_tiles_write_service(bridge, run_inline, run_inline, std::make_shared<DownloadLedger>(ledger_dir));
      auto tiles = [&](const char* o, nlohmann::json args) {
        return call(bridge, {{"service", "tiles"}, {"op", o}, {"args", args}});
      };
      int id = std::stoi(tiles("open", {{"path", path}, {"format", "osmand"}, {"zMin", 9}, {"zMax", 10}}).second);
      const std::string big = base64_encode(std::string(8 << 10, 'x'));
      for (int i = 0; i < kCommitEveryTiles + spilled; i++) {
        // The small tiles fill the first batch, and the 300 big ones, about 2400 KB, push pages of
        // an open transaction into the file, so there is something to roll back. On a failure
        // _exit leaves the child without running the test program's own exit steps, and the parent
        // sees a normal exit instead of a signal.
        if (!tiles("add", {{"id", id}, {"x", i}, {"y", 1}, {"z", 10}, {"base64", i < kCommitEveryTiles ? "aGk=" : big}})
                 .first)
          _exit(3);
      }
      raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed before the kill";

    Bridge next;
    auto ledger = std::make_shared<DownloadLedger>(ledger_dir);
    install_tiles_write_service(next, run_inline, run_inline, ledger);
    // Both services get the same ledger object, one to record downloads and the other to list and
    // settle what was left.
    install_tile_leftovers_service(next, run_inline, ledger);
    auto tiles = [&](const char* o, nlohmann::json args) {
      return call(next, {{"service", "tiles"}, {"op", o}, {"args", args}});
    };
    auto listed = nlohmann::json::parse(tiles("leftovers", nlohmann::json::object()).second);
    ASSERT_EQ(listed.size(), 1u) << listed;
    EXPECT_EQ(listed[0]["path"], path);
    EXPECT_EQ(listed[0]["replaces"], false);
    const std::int64_t found = listed[0]["tiles"];
    // The second batch may or may not have been committed by time before the kill, so two counts
    // are right; anything between them would mean a batch kept in part.
    EXPECT_TRUE(found == kCommitEveryTiles || found == kCommitEveryTiles + spilled) << found << ": whole batches only";
    for (const std::string& other : {dir_ + "/other.sqlitedb", std::string("/etc/passwd")}) {
      EXPECT_FALSE(tiles(op, {{"path", other}}).first) << other;
    }
    auto done = tiles(op, {{"path", path}});
    ASSERT_TRUE(done.first) << done.second;
    // The rollback journal has to go together with the part, whichever way the user decides.
    EXPECT_FALSE(exists(path + ".part") || exists(path + ".part-journal"));
    if (std::string(op) == "keepLeftover") {
      EXPECT_EQ(done.second, std::to_string(found));
      EXPECT_EQ(query(path, "PRAGMA integrity_check"), "ok\n");
      EXPECT_EQ(query(path, "SELECT count(*) FROM tiles"), std::to_string(found) + "\n");
    } else {
      EXPECT_FALSE(exists(path));
    }
    EXPECT_EQ(tiles("leftovers", nlohmann::json::object()).second, "[]") << "decided once";
    EXPECT_FALSE(tiles(op, {{"path", path}}).first) << "no longer a leftover";
  }
}

// Only web addresses are fetched: a page must not read local files or other schemes through
// the host. A server that cannot be reached is a failure, not an empty tile.
TEST_F(TilePackageTest, FetchRefusesAddressesThatAreNotHttp) {
  Bridge bridge;
  install_tiles_write_service(bridge, run_inline, run_inline);
  for (const char* url :
       {"file:///etc/passwd", "ftp://127.0.0.1/1.png", "kestrune://app/index.html", "/1/2/3.png", ""}) {
    auto r = call(bridge, {{"service", "tiles"}, {"op", "fetch"}, {"args", {{"url", url}}}});
    EXPECT_FALSE(r.first) << url;
  }
  auto unreachable =
      call(bridge, {{"service", "tiles"}, {"op", "fetch"}, {"args", {{"url", "http://127.0.0.1:9/1.png"}}}});
  EXPECT_FALSE(unreachable.first);
  // The text is checked too, so that a refusal for some other reason, such as a malformed message,
  // does not pass for a failed fetch.
  EXPECT_NE(unreachable.second.find("Тайл не получен"), std::string::npos) << unreachable.second;
}

}  // namespace
