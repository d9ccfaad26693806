/*
 * Turns the last SQLite fault on a connection into user text and throws it as fs::FsError, so
 * callers of package_exec check no return codes.
 */
#include "tile_package_sqlite.h"

#include <sqlite3.h>

#include "fs_ops.h"
#include "path_text.h"

namespace kestrune {

std::string sqlite_failure(sqlite3* db) {
  if (!db) return "не удалось открыть файл";
  // The code belongs to the latest call on db, so ask before making another. Extended codes such
  // as SQLITE_IOERR_WRITE arrive masked to SQLITE_IOERR unless the connection enabled them.
  switch (sqlite3_errcode(db)) {
    case SQLITE_FULL: return "на диске нет места";
    case SQLITE_READONLY: return "диск доступен только для чтения";
    case SQLITE_CANTOPEN: return "не удалось открыть файл";
    case SQLITE_IOERR: return "ошибка ввода-вывода";
    case SQLITE_NOTADB: return "не база SQLite";
    case SQLITE_CORRUPT: return "файл повреждён";
    default: return sqlite3_errmsg(db);
  }
}

void package_fail(const std::string& shown, const std::string& what) {
  throw fs::FsError("Пакет тайлов «" + path_for_display(shown) + "»: " + what);
}

void package_exec(sqlite3* db, const std::string& shown, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) package_fail(shown, sqlite_failure(db));
}

}  // namespace kestrune
