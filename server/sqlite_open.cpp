#include "sqlite_open.h"

#include <chrono>
#include <thread>

#include "store.h"

namespace kestrune::server {

sqlite3* open_sqlite(const std::string& path, SqliteAccess access, const std::string& what, int flags, int busy_ms) {
  sqlite3* db = nullptr;
  int mode = access == SqliteAccess::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  if (sqlite3_open_v2(path.c_str(), &db, mode | flags, nullptr) != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "нет памяти";
    sqlite3_close(db);
    throw StoreError("Не удалось открыть " + what + " " + path + ": " + msg);
  }
  sqlite3_busy_timeout(db, busy_ms);
  if (access == SqliteAccess::Write) {
    try {
      // Turning a new file to WAL takes its lock without the busy wait: another process opening
      // it at the same moment makes it answer "locked", so it is asked again for a while.
      for (int waited = 0;; waited += 10) {
        int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) break;
        if (rc != SQLITE_BUSY || waited >= busy_ms) exec_sqlite(db, "PRAGMA journal_mode=WAL", what);  // throws
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      exec_sqlite(db, "PRAGMA synchronous=NORMAL", what);
    } catch (...) {
      sqlite3_close(db);
      throw;
    }
  }
  return db;
}

void exec_sqlite(sqlite3* db, const char* sql, const std::string& what) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown";
    sqlite3_free(err);
    throw StoreError(what + ": " + msg);
  }
}

}  // namespace kestrune::server
