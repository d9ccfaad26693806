// Calls that may block for ever: the desktop's secret service holds a call while a keyring
// prompt waits for an answer nobody may give. They run on threads of their own, so the file
// workers stay free, and each is answered with its time-out text once its time is up (the
// call is then cancelled through its GCancellable; one still waiting to start never runs).
// run() and the answers are on the main loop.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "bridge.h"
#include "worker_pool.h"

namespace kestrune {

class BoundedCalls {
 public:
  BoundedCalls(int threads, guint limit_ms);
  using Work = std::function<nlohmann::json(GCancellable* cancellable)>;
  void run(Work work, std::string timeout_text, Reply reply);

 private:
  WorkerPool pool_;
  guint limit_ms_;
};

}  // namespace kestrune
