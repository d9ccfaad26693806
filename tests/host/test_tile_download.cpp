#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "tile_download.h"
#include "tiny_disk.h"
#include "worker_pool.h"

using namespace kestrune;

namespace {

// A tile server in the test: answers by address ("…/404" a 404, "…/down" a network fault),
// and holds every request after the first `answer_first` until released.
struct FakeServer {
  std::mutex mu;
  std::condition_variable cv;
  int answer_first = 1 << 30;
  std::size_t body_bytes = 0;  // a tile's body is padded to this size
  int asked = 0, in_flight = 0, most_in_flight = 0;
  bool released = false;

  HttpAnswer fetch(const std::string& url) {
    std::unique_lock<std::mutex> lock(mu);
    int n = ++asked;
    most_in_flight = std::max(most_in_flight, ++in_flight);
    cv.notify_all();
    if (n > answer_first) cv.wait(lock, [&] { return released; });
    else cv.wait_for(lock, std::chrono::milliseconds(2));  // let the other lanes ask meanwhile
    --in_flight;
    if (url.find("/down") != std::string::npos) throw std::runtime_error("Тайл не получен");
    HttpAnswer a;
    a.status = url.find("/404") != std::string::npos ? 404 : 200;
    a.body = "tile " + url;
    if (a.body.size() < body_bytes) a.body.resize(body_bytes, 'x');
    return a;
  }
  void wait_for(int asked_count) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return asked >= asked_count; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu);
    released = true;
    cv.notify_all();
  }
};

class TileDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* d = g_dir_make_tmp("kestrune-download-XXXXXX", nullptr);
    dir_ = d;
    g_free(d);
    package_ = std::make_shared<TilePackageWriter>(dir_ + "/p.sqlitedb", "osmand", 1, 18);
    download_ = std::make_shared<TileDownload>(
        package_, [this](const std::string& url) { return server_.fetch(url); },
        [this](std::function<void()> lane) { pool_->push(std::move(lane)); });
  }
  void TearDown() override {
    server_.release();
    pool_.reset();  // waits for the lanes
    package_->discard();
    ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }
  static std::vector<TileTask> tasks(int n, const char* kind = "ok", int from = 0) {
    std::vector<TileTask> out;
    for (int i = from; i < from + n; i++)
      out.push_back({i, 1, 12, std::string("http://127.0.0.1/") + kind + "/" + std::to_string(i)});
    return out;
  }
  DownloadCounts wait_done(std::int64_t done) {
    for (int i = 0; i < 5000; i++) {
      DownloadCounts c = download_->progress();
      if (c.done >= done) return c;
      g_usleep(1000);
    }
    return download_->progress();
  }

  std::string dir_;
  FakeServer server_;
  std::unique_ptr<WorkerPool> pool_ = std::make_unique<WorkerPool>(8);
  std::shared_ptr<TilePackageWriter> package_;
  std::shared_ptr<TileDownload> download_;
};

TEST_F(TileDownloadTest, FourLanesTakeEveryPositionOnceAndCountFailures) {
  download_->enqueue(tasks(30));
  download_->enqueue(tasks(5, "404", 30));
  download_->enqueue(tasks(5, "down", 35));
  DownloadCounts c = wait_done(40);
  // The 40 split into 30 tiles stored and 10 errors, five answers with status 404 and five thrown
  // faults. Both kinds count as done.
  EXPECT_EQ(c.done, 40);
  EXPECT_EQ(c.stored, 30);
  EXPECT_EQ(c.errors, 10);
  EXPECT_EQ(server_.asked, 40);
  EXPECT_LE(server_.most_in_flight, kDownloadLanes) << "a pool of 8 threads, yet four requests at a time";
  // Lanes that found the queue empty start again for a later batch.
  download_->enqueue(tasks(2, "ok", 40));
  EXPECT_EQ(wait_done(42).stored, 32);
  EXPECT_EQ(package_->finish(), 32);
}

TEST_F(TileDownloadTest, StopDropsTheQueueAndFetchesStillUnderWay) {
  // Requests one to three are answered; from the fourth on they wait for release().
  server_.answer_first = 3;
  download_->enqueue(tasks(20));
  server_.wait_for(3 + kDownloadLanes);  // three answered, four held
  wait_done(3);
  g_usleep(20000);  // room for a fifth request, which must not come
  EXPECT_EQ(server_.most_in_flight, kDownloadLanes);
  // The held requests are neither done nor errors at this point, so the counts stay at three.
  DownloadCounts at_stop = download_->stop();
  EXPECT_EQ(at_stop.done, 3);
  EXPECT_EQ(at_stop.stored, 3);
  server_.release();
  // Ending the pool first makes the checks below final: no lane is left that could still change a
  // count.
  pool_.reset();  // every lane has ended
  DownloadCounts after = download_->progress();
  EXPECT_EQ(after.done, 3) << "held answers that came after the stop are not counted";
  EXPECT_EQ(server_.asked, 3 + kDownloadLanes) << "nothing queued was asked for after the stop";
  EXPECT_THROW(download_->enqueue(tasks(1)), fs::FsError);
  // A stopped download still leaves a package that can be finished with the tiles it has.
  EXPECT_EQ(package_->finish(), 3);
}

// A full disk stops the download by itself: the queue is dropped, and the counts say what
// the package kept (positions it rolled back count as errors).
TEST_F(TileDownloadTest, AFullDiskStopsTheDownloadWithWhatThePackageKept) {
  TinyDisk disk("512k");
  REQUIRE_TINY_DISK(disk);
  auto package = std::make_shared<TilePackageWriter>(disk.dir + "/p.sqlitedb", "osmand", 1, 18);
  auto download = std::make_shared<TileDownload>(
      package, [this](const std::string& url) { return server_.fetch(url); },
      [this](std::function<void()> lane) { pool_->push(std::move(lane)); });
  const int positions = 2000;  // of 16 KB each: far more than the disk holds
  server_.body_bytes = 16 << 10;
  download->enqueue(tasks(positions));
  DownloadCounts c = download->progress();
  for (int i = 0; i < 10000 && !c.full && c.done < positions; i++, c = download->progress()) g_usleep(1000);
  EXPECT_TRUE(c.full);
  pool_.reset();  // every lane has ended
  DownloadCounts end = download->progress();
  EXPECT_TRUE(end.full);
  EXPECT_LT(end.done, positions) << "the positions still queued were dropped";
  EXPECT_EQ(end.errors, end.done - end.stored);
  EXPECT_THROW(download->enqueue(tasks(1)), fs::FsError);
  EXPECT_EQ(package->finish(), end.stored);
}

TEST(TileTasks, MalformedBatchesAreRefusedWhole) {
  using nlohmann::json;
  EXPECT_EQ(tile_tasks_from_json(json::parse(R"([[1, 2, 3, "http://a/1"], [4, 5, 6, "http://a/2"]])")).size(), 2u);
  for (const char* bad :
       {R"({"x": 1})", R"([[1, 2, 3]])", R"([[1, 2, 3, "u"], [1, "2", 3, "u"]])", R"([[1, 2, 3.5, "u"]])",
        R"([[1, 2, -1, "u"]])", R"([[1, 2, 31, "u"]])", R"([[1, 2, 3, 4]])", R"([1])"}) {
    EXPECT_THROW(tile_tasks_from_json(json::parse(bad)), fs::FsError) << bad;
  }
}

}  // namespace
