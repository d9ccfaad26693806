// How every SQLite file of the server is opened: a busy timeout, so a write of another process
// or connection is waited for instead of failing at once, and for a writing connection WAL with
// synchronous=NORMAL (a committed transaction survives the process being killed, readers never
// wait for the writer).
#pragma once

#include <sqlite3.h>

#include <string>

namespace kestrune::server {

enum class SqliteAccess { Write, Read };

// Opens `path` (":memory:" for tests); `what` names the file in the StoreError thrown when it
// cannot be opened ("базу", "кэш тайлов"). `flags` adds SQLITE_OPEN_* threading flags.
sqlite3* open_sqlite(const std::string& path, SqliteAccess access, const std::string& what, int flags = 0,
                     int busy_ms = 5000);

// Runs statements without parameters; throws StoreError naming `what`.
void exec_sqlite(sqlite3* db, const char* sql, const std::string& what = "SQLite");

}  // namespace kestrune::server
