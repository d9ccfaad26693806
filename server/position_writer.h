// Reports' positions written together: one thread writes whatever reports are waiting as one
// transaction, and each report is answered once its transaction is committed. Under load the
// reports that come in during one commit share the next, so a thousand reports a second cost a
// few hundred transactions instead of a thousand, and no acknowledged position is ever lost (a
// kill, SIGTERM or a crash keeps every answered report).
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include "background_thread.h"
#include "store.h"

namespace kestrune::server {

class PositionWriter {
 public:
  PositionWriter(Store& store, int64_t max_devices);
  ~PositionWriter();  // writes what is waiting, then stops
  PositionWriter(const PositionWriter&) = delete;
  PositionWriter& operator=(const PositionWriter&) = delete;

  // As Store::put_position, once committed; throws the StoreError of a failed transaction.
  bool put(const LivePosition& p);

 private:
  struct Waiting;
  void write_loop();

  Store& store_;
  const int64_t max_devices_;
  std::mutex mutex_;
  std::condition_variable arrived_, committed_;
  std::deque<std::shared_ptr<Waiting>> queue_;
  BackgroundThread writer_{mutex_, arrived_};  // last: stopped before the rest goes
};

}  // namespace kestrune::server
