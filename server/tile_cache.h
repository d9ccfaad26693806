// Proxied tiles on disk, in a SQLite file of their own beside the store: a cache may grow to
// gigabytes and is written on every miss, and neither should weigh on the users' data. Its size
// is capped; the tiles used longest ago go first.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "store.h"

namespace kestrune::server {

struct TileKey {
  std::string layer;
  int z = 0;
  int64_t x = 0, y = 0;
};

class TileCache {
 public:
  // path ":memory:" keeps it in memory (tests). Throws StoreError when the file cannot be opened.
  TileCache(const std::string& path, int64_t max_bytes);
  ~TileCache();
  TileCache(const TileCache&) = delete;
  TileCache& operator=(const TileCache&) = delete;

  // The tile, marked as used at now_ms.
  std::optional<CachedTile> get(const TileKey& key, int64_t now_ms);
  // Keeps the tile, then drops the least recently used ones until the cache fits its cap.
  void put(const TileKey& key, const CachedTile& tile, int64_t now_ms);
  int64_t total_bytes();

 private:
  void exec(const char* sql);
  sqlite3_stmt* prepare(const char* sql);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  int64_t max_bytes_;
  int64_t total_ = 0;
};

}  // namespace kestrune::server
