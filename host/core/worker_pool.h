// A bounded pool of worker threads for file work. Calls beyond the pool's size wait in a
// queue instead of each getting a thread of its own, so a flood of calls (or calls stuck on
// a slow disk) cannot exhaust the process.
#pragma once

#include <glib.h>

#include <functional>

namespace kestrune {

inline constexpr int kFileWorkerThreads = 4;
// A download's four lanes, four more for the lanes of a stopped one whose last requests
// are still under way (up to 30 s), and the blending's fetches.
inline constexpr int kTileFetchThreads = 10;
// Opening and reading offline packages the user shows on the map.
inline constexpr int kPackageWorkerThreads = 4;

class WorkerPool {
 public:
  explicit WorkerPool(int max_threads);
  ~WorkerPool();  // waits for the queued jobs
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  void push(std::function<void()> job);

 private:
  GThreadPool* pool_;
};

}  // namespace kestrune
