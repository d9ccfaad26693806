// A fixed set of threads that takes a job only when one of them is free: a caller that finds all
// of them busy is told so at once and decides itself how long its client may wait.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrune::server {

class WorkerPool {
 public:
  // on_free: called (from the freed thread) whenever a thread becomes free.
  WorkerPool(size_t threads, std::function<void()> on_free);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when every thread is busy (the job is not kept).
  bool try_run(std::function<void()> job);
  bool more_than_half_free();
  // Lets the running jobs finish, then joins.
  void stop();

 private:
  void work();

  std::function<void()> on_free_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kestrune::server
