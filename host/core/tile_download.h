// A plain tile download run inside the host: four lanes take positions from one shared
// queue, fetch each tile and store it in the open package, so no tile waits for a round
// trip to the page. The page hands over positions with their addresses ahead of time
// (`enqueue`), reads the counts now and then (`progress`) and may stop: queued positions
// are dropped and a fetch still under way when the stop comes is neither stored nor
// counted, so the counts always say what the file holds. A full disk stops the download
// the same way, and the counts then say what the package kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fs_ops.h"
#include "tile_package_writer.h"
#include "update_http.h"

namespace kestrune {

inline constexpr int kDownloadLanes = 4;

struct TileTask {
  std::int64_t x = 0, y = 0;
  int z = 0;
  std::string url;
};

struct DownloadCounts {
  std::int64_t done = 0;    // stored + errors
  std::int64_t stored = 0;  // written into the package
  std::int64_t errors = 0;  // not 2xx, a network fault, the time-out or a failed write
  bool full = false;        // the disk filled: the download stopped with what the package kept
};

class TileDownload : public std::enable_shared_from_this<TileDownload> {
 public:
  using Fetch = std::function<HttpAnswer(const std::string& url)>;
  // Runs a lane's loop somewhere off the main loop (a thread of the network pool).
  using Launch = std::function<void(std::function<void()> lane)>;

  TileDownload(std::shared_ptr<TilePackageWriter> package, Fetch fetch, Launch launch, int lanes = kDownloadLanes);

  // Queues the positions and starts idle lanes; refused after stop().
  void enqueue(std::vector<TileTask> tasks);
  DownloadCounts progress();
  // Drops what is queued; the answer is final: nothing is stored or counted after it.
  DownloadCounts stop();

 private:
  void run_lane();
  void settle(const TileTask& task, const HttpAnswer* answer);
  void stop_for_full_disk();  // under mu_

  std::shared_ptr<TilePackageWriter> package_;
  Fetch fetch_;
  Launch launch_;
  int lanes_;
  std::mutex write_mu_;    // one write at a time; a stop waits for the one under way
  mutable std::mutex mu_;  // never held over a write: progress() answers on the main loop
  std::deque<TileTask> queue_;
  int running_ = 0;
  std::atomic<bool> stopped_{false};
  DownloadCounts counts_;
};

// The positions of a `tiles.enqueue` call: [[x, y, z, url], ...]. Throws fs::FsError on any
// malformed entry, so a bad batch changes nothing.
std::vector<TileTask> tile_tasks_from_json(const nlohmann::json& list);

}  // namespace kestrune
