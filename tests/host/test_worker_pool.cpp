/*
 * Fills a worker pool with far more blocking jobs than it has threads, then checks that the
 * threads are all used, never exceeded, and that every job still finishes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "worker_pool.h"

using namespace kestrune;

TEST(WorkerPool, ManyWaitingJobsNeverRunOnMoreThreadsThanThePoolHas) {
  std::mutex m;
  std::condition_variable cv;
  int running = 0, most = 0, done = 0;
  bool release = false;
  constexpr int kJobs = 200;
  {
    WorkerPool pool(kFileWorkerThreads);
    for (int i = 0; i < kJobs; ++i) {
      pool.push([&] {
        std::unique_lock<std::mutex> lock(m);
        most = std::max(most, ++running);
        cv.notify_all();
        cv.wait(lock, [&] { return release; });  // a call that hangs until released
        --running;
        ++done;
      });
    }
    // Declared after the pool, so it unlocks before the pool's destructor waits. In the opposite
    // order the jobs could never take the mutex to finish.
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return running >= kFileWorkerThreads; });
    EXPECT_EQ(done, 0);
    release = true;
    cv.notify_all();
  }  // the pool waits for every queued job
  EXPECT_EQ(done, kJobs);
  EXPECT_EQ(most, kFileWorkerThreads);
}
