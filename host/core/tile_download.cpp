#include "tile_download.h"

#include <exception>

namespace kestrune {

TileDownload::TileDownload(std::shared_ptr<TilePackageWriter> package, Fetch fetch, Launch launch, int lanes)
    : package_(std::move(package)), fetch_(std::move(fetch)), launch_(std::move(launch)), lanes_(lanes) {}

void TileDownload::enqueue(std::vector<TileTask> tasks) {
  int to_start = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_) throw fs::FsError("Скачивание уже остановлено");
    for (auto& t : tasks) queue_.push_back(std::move(t));
    // Lanes are counted before they start, so two concurrent calls cannot exceed lanes_. With 3 of
    // 4 running and 10 queued, one starts; with 2 running and 1 queued, none does, as a busy lane
    // will come back for it.
    while (running_ < lanes_ && static_cast<std::size_t>(running_) < queue_.size()) {
      running_++;
      to_start++;
    }
  }
  // Each lane holds a reference, so the object must be owned by a shared_ptr. Launching waits
  // until the lock is released, as a launch_ that runs the lane at once would block on mu_.
  auto self = shared_from_this();
  for (int i = 0; i < to_start; i++) launch_([self] { self->run_lane(); });
}

DownloadCounts TileDownload::progress() {
  std::lock_guard<std::mutex> lock(mu_);
  // The package also fills up when it commits on its own, between two tiles.
  if (!counts_.full && package_->full()) stop_for_full_disk();
  return counts_;
}

DownloadCounts TileDownload::stop() {
  std::lock_guard<std::mutex> write(write_mu_);
  std::lock_guard<std::mutex> lock(mu_);
  stopped_ = true;
  queue_.clear();
  return counts_;
}

// The positions the package rolled back count as errors: the counts say what it kept.
void TileDownload::stop_for_full_disk() {
  stopped_ = true;
  queue_.clear();
  counts_.full = true;
  counts_.stored = package_->stored();
  counts_.errors = counts_.done - counts_.stored;
}

void TileDownload::run_lane() {
  for (;;) {
    TileTask task;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopped_ || queue_.empty()) {
        // Under the same lock as the empty check: an enqueue either adds its task before the check
        // or sees this lane gone and can start another.
        running_--;
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      HttpAnswer answer = fetch_(task.url);
      settle(task, &answer);
    } catch (const std::exception&) {
      settle(task, nullptr);  // a bad address, a network fault or the time-out
    }
  }
}

void TileDownload::settle(const TileTask& task, const HttpAnswer* answer) {
  // Under the write lock, so a stop either comes before the write (nothing stored, nothing
  // counted) or after it (stored and counted).
  std::lock_guard<std::mutex> write(write_mu_);
  if (stopped_) return;
  bool ok = answer && answer->status >= 200 && answer->status <= 299;
  bool full = false;
  if (ok) {
    try {
      full = !package_->add(task.x, task.y, task.z, answer->body);
    } catch (const std::exception&) {
      ok = false;  // a failed write, the package was closed
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  counts_.done++;
  if (full || package_->full()) return stop_for_full_disk();
  (ok ? counts_.stored : counts_.errors)++;
}

std::vector<TileTask> tile_tasks_from_json(const nlohmann::json& list) {
  if (!list.is_array()) throw fs::FsError("Позиции тайлов не списком");
  std::vector<TileTask> tasks;
  tasks.reserve(list.size());
  for (const auto& e : list) {
    if (!e.is_array() || e.size() != 4 || !e[0].is_number_integer() || !e[1].is_number_integer() ||
        !e[2].is_number_integer() || !e[3].is_string()) {
      throw fs::FsError("Позиция тайла должна быть [x, y, z, адрес]");
    }
    std::int64_t z = e[2].get<std::int64_t>();
    // Checked while still 64 bits wide; narrowed first, 4294967301 would pass as 5.
    if (z < 0 || z > 30) throw fs::FsError("Зум тайла вне 0–30");
    tasks.push_back({e[0].get<std::int64_t>(), e[1].get<std::int64_t>(), static_cast<int>(z), e[3].get<std::string>()});
  }
  return tasks;
}

}  // namespace kestrune
