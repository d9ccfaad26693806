// What a download was asked for (area, zooms, layers, format), kept inside its package in a
// table of the program's own, so a stopped, failed or killed download can be continued with
// the same settings. Readers of the SQLiteDB layout know only `tiles` and `info` and pass
// over it.
#pragma once

#include <string>

struct sqlite3;

namespace kestrune {

inline constexpr const char* kJobTable = "kestrune_download";
// A job is the page's own JSON text; more than this is refused rather than stored.
inline constexpr std::size_t kJobMaxBytes = 64 << 10;

// Replaces the recorded job (inside the caller's transaction); throws as package_fail.
void write_package_job(sqlite3* db, const std::string& shown, const std::string& job);
// The recorded job, or "" when the package holds none.
std::string read_package_job(sqlite3* db);

}  // namespace kestrune
