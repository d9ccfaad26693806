/*
 * Jobs pass from try_run() through jobs_ to the threads in work(); one mutex guards jobs_, idle_
 * and stopping_.
 */
#include "worker_pool.h"

namespace kestrune::server {

WorkerPool::WorkerPool(size_t threads, std::function<void()> on_free) : on_free_(std::move(on_free)) {
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::try_run(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each queued job has already claimed an idle thread: with two idle and two queued, a third
    // job is refused.
    if (stopping_ || idle_ <= jobs_.size()) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

bool WorkerPool::more_than_half_free() {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_ > jobs_.size() && (idle_ - jobs_.size()) * 2 > threads_.size();
}

void WorkerPool::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void WorkerPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++idle_;
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping
    --idle_;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    // Destroys what the job captured before the thread counts as free.
    job = nullptr;
    lock.lock();
    ++idle_;
    // on_free_ runs unlocked, so it may call try_run() without deadlock.
    lock.unlock();
    if (on_free_) on_free_();
    lock.lock();
  }
}

}  // namespace kestrune::server
