// The package of a download cut short (a kill, a crash): "<path>.part" with the tiles of its
// committed batches (tile_package_writer.h). Opening it lets SQLite roll back the batch that was
// under way, so what is counted, kept or removed is the package as committed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

struct Leftover {
  std::int64_t tiles = 0;
  bool replaces = false;  // a file is at the package's path: keeping the part replaces it
  std::string job;        // what the download was asked for (tile_package_job.h), "" when unknown
};

// Nothing when no part is there. Throws fs::FsError when the part is not a readable package.
std::optional<Leftover> find_leftover(const std::string& path);
// Moves the part into place as a finished download would; gives its tiles.
std::int64_t keep_leftover(const std::string& path);
void remove_leftover(const std::string& path);

}  // namespace kestrune
