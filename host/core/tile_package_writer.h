// Offline tile packages (the SQLiteDB layout: tables `tiles` and `info`) written on disk
// as the tiles arrive, so a package never has to fit in memory. The tiles go into
// "<path>.part" beside the chosen path (beside a symbolic link's target: the link stays);
// finish() closes it and renames it into place, discard() removes it. The page reaches them
// through the "tiles" service (tiles_write_service.h).
//
// The part is a valid SQLite file at every moment: it keeps a rollback journal and the
// tiles are committed in batches, at kCommitEveryTiles tiles or kCommitAfter after a batch's
// first tile, whichever comes first. A kill loses at most the batch under way (SQLite rolls
// it back from "<part>-journal" when the file is next opened). A full disk rolls the batch
// under way back and ends the intake: add() answers false from then on, and finish() keeps
// the tiles committed before.
//
// A package can also be continued (PackageOpening::resume): a killed download's part, or a
// finished package moved back to its part while it grows. Its tiles stay whatever happens;
// discard() then puts it back in place as it was. PackageOpening::refresh continues it too,
// and a tile added where the package holds one replaces it (the stale tiles fetched again).
// Every tile written records its fetch time (tile_package_times.h) in the same transaction.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "fs_service.h"
#include "tile_package_missing.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kestrune {

inline constexpr int kCommitEveryTiles = 1024;
inline constexpr std::chrono::milliseconds kCommitAfter{1000};

enum class PackageOpening { fresh, resume, refresh };

class TilePackageWriter {
 public:
  // job: what the download was asked for (tile_package_job.h), recorded in the package; "" for none.
  TilePackageWriter(std::string path, const std::string& format, int z_min, int z_max,
                    PackageOpening opening = PackageOpening::fresh, const std::string& job = "");
  ~TilePackageWriter();
  TilePackageWriter(const TilePackageWriter&) = delete;
  TilePackageWriter& operator=(const TilePackageWriter&) = delete;

  // Stores the tile; false when the disk is full (then nothing more is taken). Throws on
  // any other fault.
  bool add(std::int64_t x, std::int64_t y, int z, const std::string& bytes);
  // Commits, closes the file and moves it to the chosen path; returns the stored tiles.
  std::int64_t finish();
  void discard();
  // The file finish() makes: the chosen path, or the last target of a link there.
  const std::string& path() const { return path_; }
  const std::string& part_path() const { return part_; }
  // The tiles the finished package holds, the batch under way counted.
  std::int64_t stored() const { return committed_ + pending_; }
  bool full() const { return full_; }
  // The tiles the package held when it was opened (none for a fresh one).
  std::int64_t held_before() const { return held_before_; }
  // The positions of the area the package does not hold (and, given stale_before, those
  // fetched before it), the batch under way counted.
  MissingTiles missing(const std::vector<TileRange>& ranges, std::optional<std::int64_t> stale_before = std::nullopt);

 private:
  void open_fresh(int z_min, int z_max, const std::string& job);
  void open_resumed(int z_min, int z_max, const std::string& job);
  void open_part();
  void prepare_insert();
  bool step_tile(sqlite3_stmt* statement, std::int64_t x, std::int64_t y, int z, const std::string* bytes);
  bool write_tile(std::int64_t x, std::int64_t y, int z, const std::string& bytes, bool& added, bool& written);
  void begin_batch();
  void commit_batch();
  void on_full();
  void commit_when_due();
  void stop_committer();
  void finalize_statements();
  void close_db();
  std::string path_;
  std::string part_;
  std::string shown_;  // the path as the user chose it, for messages
  bool osmand_ = false;
  bool resumed_ = false;
  bool refresh_ = false;
  std::int64_t held_before_ = 0;
  std::mutex mu_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* replace_ = nullptr;  // refresh only
  sqlite3_stmt* stamp_ = nullptr;
  std::int64_t batch_rows_ = 0;  // rows written in the batch under way (under mu_)
  std::atomic<std::int64_t> committed_{0};
  std::atomic<std::int64_t> pending_{0};  // new tiles in the batch under way
  std::atomic<bool> full_{false};
  std::chrono::steady_clock::time_point batch_started_;
  std::condition_variable batch_cv_;
  bool closing_ = false;
  std::thread committer_;
};

// Where the package for path is written until it is finished.
inline std::string part_path_of(const std::string& path) { return path + ".part"; }
// Removes a part and its journal (a journal left beside a new part would be rolled into it).
void remove_package_part(const std::string& part);
// Renames a closed part onto its package path, keeping the mode of the file it replaces.
void move_part_into_place(const std::string& part, const std::string& path, const std::string& shown);

}  // namespace kestrune
