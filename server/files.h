// Whole-file reading and atomic writing.
#pragma once

#include <string>

namespace kestrune::server {

// The file's bytes; throws SettingsError "<path>: <what>" when it cannot be read.
std::string read_file(const std::string& path, const std::string& what = "файл не открывается");

// Writes through a temporary file in the same folder, synced before the rename, so a crash
// leaves either the old or the new file. Throws SettingsError.
void write_atomically(const std::string& path, const std::string& data);

}  // namespace kestrune::server
