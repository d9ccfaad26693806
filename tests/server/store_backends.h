// The backends the store's tests run on, each test on a fresh database: a SQLite file in a
// temporary folder, and a new database on the PostgreSQL cluster that KESTRUNE_TEST_DATABASE
// names (ctest starts one; tests/server/postgres.js). Without it the PostgreSQL cases fail and
// say so: a missing set-up must not pass for a green run.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "pg_connection.h"
#include "store.h"

namespace kestrune::server::testing {

inline std::string fresh_database(const std::string& backend) {
  static int made = 0;
  if (backend == "sqlite") {
    char dir[] = "/tmp/kestrune-store-XXXXXX";
    return std::string(mkdtemp(dir)) + "/db.sqlite";
  }
  const char* cluster = std::getenv("KESTRUNE_TEST_DATABASE");
  if (!cluster || std::string(cluster).rfind("postgres", 0) != 0 || std::string(cluster) == "postgresql") {
    ADD_FAILURE() << "KESTRUNE_TEST_DATABASE names no PostgreSQL cluster (run through ctest, whose fixture starts "
                     "one, or node tests/server/postgres.js -- CMD)";
    return {};
  }
  // The name is this test's own, never outside input: it may stand in the statement's text.
  std::string name = "kestrune_unit_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
  PgConnection admin(cluster);
  admin.exec(("CREATE DATABASE " + name).c_str());
  return std::regex_replace(std::string(cluster), std::regex(R"(^(postgres(ql)?://[^/?]*/)[^?]*)"), "$1" + name);
}

// A test run once per backend: GetParam() names it, `database` is fresh for each test.
class OnEachBackend : public ::testing::TestWithParam<std::string> {
 protected:
  // The SQLite file's folder goes with the test (a PostgreSQL database with its cluster).
  void TearDown() override {
    if (GetParam() == "sqlite") std::filesystem::remove_all(std::filesystem::path(database).parent_path());
  }
  std::string database = fresh_database(GetParam());
  std::unique_ptr<Store> open() {
    if (database.empty()) throw StoreError("no database for " + GetParam());
    return open_store(database, 4);
  }
  bool postgres() const { return GetParam() == "postgresql"; }
};

#define ON_EACH_BACKEND(suite)                                                         \
  INSTANTIATE_TEST_SUITE_P(Backends, suite, ::testing::Values("sqlite", "postgresql"), \
                           [](const auto& info) { return info.param; })

}  // namespace kestrune::server::testing
