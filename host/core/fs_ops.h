// Whole-file operations granted to the page. Every path on the machine is allowed;
// every write is atomic (temporary file in the same folder, fsync, rename), so a crash
// leaves either the old file or the new one, never a torn one.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrune::fs {

struct FsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool exists(const std::string& path);
void create_dir_all(const std::string& path);
// Reads the whole file as UTF-8; invalid sequences become U+FFFD instead of failing.
std::string read_text(const std::string& path);
void write_atomic(const std::string& path, std::string_view bytes);

}  // namespace kestrune::fs
