// When each tile of a package was fetched, kept in a table of the program's own beside
// `tiles`, so a later download into the package can fetch again the tiles older than the user
// wants ("Обновить старше N дней"). Readers of the SQLiteDB layout know only `tiles` and
// `info` and pass over it. A tile without a row (a package written before the table, or by
// another program) counts as old.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrune {

inline constexpr const char* kTileTimesTable = "kestrune_tile_time";

// Creates the table when the package has none (inside the caller's transaction).
void create_tile_times(sqlite3* db, const std::string& shown);
// The statement that records a tile's time: bind x, y, stored zoom, seconds since 1970.
sqlite3_stmt* prepare_tile_time(sqlite3* db, const std::string& shown);
// True when the package has the table (a real one: a view could compute anything).
bool has_tile_times(sqlite3* db);
std::int64_t seconds_now();

}  // namespace kestrune
