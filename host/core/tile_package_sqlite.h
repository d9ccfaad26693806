// What the package writer and its recovery share about SQLite: its faults in the user's words.
#pragma once

#include <string>

struct sqlite3;

namespace kestrune {

// The last fault of db (or of a failed open, db null) as the user reads it.
std::string sqlite_failure(sqlite3* db);
// Throws fs::FsError "Пакет тайлов «<shown>»: <what>".
[[noreturn]] void package_fail(const std::string& shown, const std::string& what);
// Runs one statement; throws as package_fail on any fault.
void package_exec(sqlite3* db, const std::string& shown, const char* sql);

}  // namespace kestrune
