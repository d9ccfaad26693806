// The step budget of opening a package against a real large one: builds (or reuses) a package
// of argv[1] tiles (2,000,000 unless given) at argv[2], then opens it with the default budget
// and with a tenth of it, printing each outcome and its time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "tile_package_reader.h"

using kestrune::tiles::PackageReader;

static void open_with(const std::string& path, long long budget) {
  const auto start = std::chrono::steady_clock::now();
  std::string outcome;
  try {
    outcome = std::to_string(PackageReader::open(path, budget)->info().tile_count) + " tiles";
  } catch (const std::exception& e) {
    outcome = e.what();
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("budget %lld steps: %s, %.0f ms\n", budget, outcome.c_str(), ms);
}

int main(int argc, char** argv) {
  const long long tiles = argc > 1 ? std::atoll(argv[1]) : 2000000;
  const std::string path = argc > 2 ? argv[2] : "/tmp/kestrune-bench-open.sqlitedb";
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // Tiles of one zoom-11 block, 1,400 columns wide; the images do not matter to the summary.
    const std::string sql =
        "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
        "CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s));"
        "CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER); INSERT INTO info VALUES (6,6);"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(tiles - 1) +
        ") "
        "INSERT INTO tiles SELECT i % 1400, i / 1400, 6, 0, X'89504E470D0A1A0A' FROM n;";
    if (std::system(("sqlite3 '" + path + "' \"" + sql + "\" >/dev/null").c_str()) != 0) return 1;
  }
  open_with(path, kestrune::tiles::kOpenStepBudget);
  open_with(path, kestrune::tiles::kOpenStepBudget / 10);
  return 0;
}
