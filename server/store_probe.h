// A look at the data from outside the store: its own read-only connection per look, so /healthz and /metrics neither
// wait for the store's lock nor hold it (WAL readers do not block the writer).
#pragma once

#include <cstdint>
#include <string>

namespace kestrune::server {

struct StoreFigures {
  int64_t devices = 0;           // live devices kept
  int64_t devices_online = 0;    // with a fix inside the online window
  int64_t tiles = 0;             // tiles in the proxy's cache
  int64_t database_bytes = 0;    // the database file and its WAL
  int64_t tile_cache_bytes = 0;  // the tile cache's file and its WAL
};

// Opens the database (a SQLite file read-only, or a PostgreSQL URL on a connection of its own)
// and counts; throws StoreError (naming the fault) when it cannot be opened or read.
StoreFigures probe_store(const std::string& database, const std::string& tile_cache_path, int64_t now_ms,
                         int64_t online_window_ms);

// Bytes free for an unprivileged writer on the file system holding `dir`; -1 when unknown.
int64_t free_disk_bytes(const std::string& dir);

}  // namespace kestrune::server
