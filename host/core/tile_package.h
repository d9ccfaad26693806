// Offline tile packages (the SQLiteDB layout: tables `tiles` and `info`) written on disk
// as the tiles arrive, so a package never has to fit in memory. The tiles go into
// "<path>.part" beside the chosen path; finish() closes it and renames it into place,
// discard() removes it. The page reaches them through the "tiles" service
// (tile_package_service.h).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "fs_service.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kestrune {

class TilePackage {
 public:
  TilePackage(std::string path, const std::string& format, int z_min, int z_max);
  ~TilePackage();
  TilePackage(const TilePackage&) = delete;
  TilePackage& operator=(const TilePackage&) = delete;

  void add(std::int64_t x, std::int64_t y, int z, const std::string& bytes);
  // Closes the file and moves it to the chosen path; returns the stored tiles.
  std::int64_t finish();
  void discard();
  const std::string& part_path() const { return part_; }
  std::int64_t stored();

 private:
  void close_db();
  std::mutex mu_;
  std::string path_;
  std::string part_;
  bool osmand_ = false;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  std::int64_t stored_ = 0;
};

}  // namespace kestrune
