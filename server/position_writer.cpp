/*
 * Callers of put() queue a position and sleep while one background thread takes the whole queue,
 * writes it in a single put_positions call with the mutex released, and hands each caller its own
 * result. mutex_ guards the queue and the result fields of the Waiting records; arrived_ wakes the
 * writer, committed_ the callers.
 */
#include "position_writer.h"

#include <vector>

namespace kestrune::server {

struct PositionWriter::Waiting {
  LivePosition position;
  bool done = false, stored = false;
  std::exception_ptr error;
};

PositionWriter::PositionWriter(Store& store, int64_t max_devices) : store_(store), max_devices_(max_devices) {
  writer_.start([this] { write_loop(); });
}

PositionWriter::~PositionWriter() { writer_.stop(); }

bool PositionWriter::put(const LivePosition& p) {
  auto w = std::make_shared<Waiting>();
  w->position = p;
  std::unique_lock<std::mutex> lock(mutex_);
  // Checked under the mutex that guards the queue, so no report joins it after the writer has seen
  // the stop and left.
  if (writer_.stopping()) throw StoreError("сервер останавливается");
  queue_.push_back(w);
  arrived_.notify_one();
  committed_.wait(lock, [&] { return w->done; });
  if (w->error) std::rethrow_exception(w->error);
  return w->stored;
}

void PositionWriter::write_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    arrived_.wait(lock, [this] { return writer_.stopping() || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping with nothing left to write
    std::deque<std::shared_ptr<Waiting>> batch;
    batch.swap(queue_);
    // Reports that arrive during the write gather in queue_ and form the next batch.
    lock.unlock();
    std::vector<LivePosition> positions;
    positions.reserve(batch.size());
    for (const auto& w : batch) positions.push_back(w->position);
    std::vector<bool> stored;
    std::exception_ptr error;
    try {
      stored = store_.put_positions(positions, max_devices_);
    } catch (...) {
      error = std::current_exception();  // every report of the batch gets it: nothing of it was written
    }
    lock.lock();
    for (size_t i = 0; i < batch.size(); ++i) {
      batch[i]->done = true;
      batch[i]->error = error;
      batch[i]->stored = !error && stored[i];
    }
    committed_.notify_all();
  }
}

}  // namespace kestrune::server
