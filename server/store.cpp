/*
 * Chooses the storage backend from the database string's prefix alone.
 */
#include "store.h"

#include "pg_store.h"
#include "sqlite_store.h"

namespace kestrune::server {

bool is_postgres_url(const std::string& database) {
  return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Store> open_store(const std::string& database, size_t connections) {
  if (is_postgres_url(database)) return std::make_unique<PgStore>(database, connections);
  return std::make_unique<SqliteStore>(database);
}

}  // namespace kestrune::server
