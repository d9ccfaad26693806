// A thread that loops until its owner goes: the owner's condition variable wakes it, a flag
// under the owner's mutex tells it to stop, and the owner's destructor waits for it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace kestrune::server {

class BackgroundThread {
 public:
  BackgroundThread(std::mutex& mutex, std::condition_variable& wake) : mutex_(mutex), wake_(wake) {}
  ~BackgroundThread() { stop(); }
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;

  template <class Loop>
  void start(Loop loop) {
    thread_ = std::thread(std::move(loop));
  }
  // Read under the owner's mutex.
  bool stopping() const { return stopping_; }
  // Sets the flag, wakes the loop and waits for it to return.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex& mutex_;
  std::condition_variable& wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kestrune::server
