#include "tile_package_writer.h"

#include <glib.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>

#include "fs_ops.h"
#include "path_text.h"
#include "tile_package_job.h"
#include "tile_package_reader.h"
#include "tile_package_sqlite.h"
#include "tile_package_times.h"

namespace kestrune {
namespace {

constexpr const char* kCreateTiles =
    "CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s))";
constexpr const char* kCreateInfo = "CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER)";
constexpr const char* kCreateInfoIfMissing = "CREATE TABLE IF NOT EXISTS info (minzoom INTEGER, maxzoom INTEGER)";
// A reader looking into the part (sqlite3 on the command line) delays a commit, never fails it.
constexpr int kBusyWaitMs = 5000;

int exec_rc(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

bool is_full(int rc) { return (rc & 0xff) == SQLITE_FULL; }

// A killed writer's batch is rolled back by the first connection that may write; a read-only
// reader could not open the part before.
void roll_back_hot_journal(const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
}

// The format the package was written in: the one its download recorded, else the one its
// tiles tell (tile_package_reader.h). Tiles of another format would land at wrong zooms.
void check_package_format(const std::string& file, const std::string& shown, const std::string& chosen) {
  std::string format;
  try {
    auto reader = tiles::PackageReader::open(file);
    format = tiles::format_name(reader->info().format);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      auto job = nlohmann::json::parse(read_package_job(db), nullptr, false);
      if (job.is_object() && job.contains("format") && job["format"].is_string())
        format = job["format"].get<std::string>();
    }
    sqlite3_close(db);
  } catch (const tiles::PackageError& e) {
    // An empty package tells nothing; any other fault is named.
    std::string what = e.what();
    if (what.find("нет тайлов") == std::string::npos) package_fail(shown, what);
    return;
  }
  if (format == "mbtiles") package_fail(shown, "пакет MBTiles, а скачивание пишет SQLiteDB");
  if (format != chosen) package_fail(shown, "пакет в формате «" + format + "», а выбран «" + chosen + "»");
}

}  // namespace

TilePackageWriter::TilePackageWriter(std::string path, const std::string& format, int z_min, int z_max,
                                     PackageOpening opening, const std::string& job)
    : path_(fs::resolve_links(path)),
      part_(part_path_of(path_)),
      shown_(std::move(path)),
      osmand_(format == "osmand"),
      resumed_(opening != PackageOpening::fresh),
      refresh_(opening == PackageOpening::refresh) {
  if (format != "osmand" && format != "locus") package_fail(shown_, "неизвестный формат");
  if (z_min > z_max) package_fail(shown_, "зум \"от\" больше зума \"до\"");
  if (resumed_) {
    open_resumed(z_min, z_max, job);
  } else {
    remove_package_part(part_);  // a part left by an earlier run
    try {
      open_part();
      open_fresh(z_min, z_max, job);
    } catch (...) {
      discard();
      throw;
    }
  }
  committer_ = std::thread([this] { commit_when_due(); });
}

void TilePackageWriter::open_part() {
  if (sqlite3_open_v2(part_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::string what = sqlite_failure(db_);
    close_db();
    package_fail(shown_, what);
  }
  sqlite3_busy_timeout(db_, kBusyWaitMs);
  package_exec(db_, shown_, "PRAGMA journal_mode=DELETE");
  package_exec(db_, shown_, "PRAGMA synchronous=FULL");
}

void TilePackageWriter::prepare_insert() {
  if (sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO tiles VALUES (?,?,?,?,?)", -1, &insert_, nullptr) != SQLITE_OK) {
    package_fail(shown_, sqlite_failure(db_));
  }
  if (refresh_ && sqlite3_prepare_v2(db_, "UPDATE tiles SET image = ?5 WHERE x = ?1 AND y = ?2 AND z = ?3 AND s = ?4",
                                     -1, &replace_, nullptr) != SQLITE_OK) {
    package_fail(shown_, sqlite_failure(db_));
  }
  stamp_ = prepare_tile_time(db_, shown_);
}

// The tables go in with the first commit, so the part is a package from the start.
void TilePackageWriter::open_fresh(int z_min, int z_max, const std::string& job) {
  package_exec(db_, shown_, "BEGIN");
  package_exec(db_, shown_, kCreateTiles);
  package_exec(db_, shown_, kCreateInfo);
  sqlite3_stmt* info = nullptr;
  if (sqlite3_prepare_v2(db_, "INSERT INTO info VALUES (?, ?)", -1, &info, nullptr) != SQLITE_OK)
    package_fail(shown_, sqlite_failure(db_));
  sqlite3_bind_int(info, 1, osmand_ ? z_min : 17 - z_max);
  sqlite3_bind_int(info, 2, osmand_ ? z_max : 17 - z_min);
  int rc = sqlite3_step(info);
  sqlite3_finalize(info);
  if (rc != SQLITE_DONE) package_fail(shown_, sqlite_failure(db_));
  create_tile_times(db_, shown_);
  if (!job.empty()) write_package_job(db_, shown_, job);
  package_exec(db_, shown_, "COMMIT");
  prepare_insert();
}

// A killed download's part is taken as it is; a finished package goes back to its part while
// it grows, so a kill now leaves it to the next start's question like any download. The
// package must be of the SQLiteDB layout and of the chosen format.
void TilePackageWriter::open_resumed(int z_min, int z_max, const std::string& job) {
  if (!g_file_test(part_.c_str(), G_FILE_TEST_IS_REGULAR)) {
    if (!g_file_test(path_.c_str(), G_FILE_TEST_IS_REGULAR)) package_fail(shown_, "файл не найден");
    check_package_format(path_, shown_, osmand_ ? "osmand" : "locus");
    if (std::rename(path_.c_str(), part_.c_str()) != 0)
      package_fail(shown_, "не удалось переименовать пакет во временный файл");
  } else if (g_file_test(path_.c_str(), G_FILE_TEST_EXISTS)) {
    // Keeping the part would replace the package: that is the next start's question.
    package_fail(shown_, "рядом лежит прерванное скачивание «" + path_for_display(part_) +
                             "»; его можно сохранить или удалить при следующем запуске");
  } else {
    roll_back_hot_journal(part_);
    check_package_format(part_, shown_, osmand_ ? "osmand" : "locus");
  }
  try {
    if (sqlite3_open_v2(part_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      package_fail(shown_, sqlite_failure(db_));
    sqlite3_busy_timeout(db_, kBusyWaitMs);
    package_exec(db_, shown_, "PRAGMA journal_mode=DELETE");
    package_exec(db_, shown_, "PRAGMA synchronous=FULL");
    package_exec(db_, shown_, "BEGIN");
    // The stored range covers the old zooms and the new ones.
    int lo = osmand_ ? z_min : 17 - z_max, hi = osmand_ ? z_max : 17 - z_min;
    std::string widen = "UPDATE info SET minzoom = min(minzoom, " + std::to_string(lo) + "), maxzoom = max(maxzoom, " +
                        std::to_string(hi) + ")";
    package_exec(db_, shown_, kCreateInfoIfMissing);
    package_exec(db_, shown_, widen.c_str());
    std::string seed = "INSERT INTO info SELECT " + std::to_string(lo) + ", " + std::to_string(hi) +
                       " WHERE NOT EXISTS (SELECT 1 FROM info)";
    package_exec(db_, shown_, seed.c_str());
    create_tile_times(db_, shown_);
    if (!job.empty()) write_package_job(db_, shown_, job);
    package_exec(db_, shown_, "COMMIT");
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM tiles", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
      held_before_ = sqlite3_column_int64(count, 0);
    }
    sqlite3_finalize(count);
    committed_ = held_before_;
    prepare_insert();
  } catch (...) {
    // The package is the user's: back in place, untouched but for what committed.
    close_db();
    if (!g_file_test(path_.c_str(), G_FILE_TEST_EXISTS)) std::rename(part_.c_str(), path_.c_str());
    throw;
  }
}

TilePackageWriter::~TilePackageWriter() { discard(); }

void TilePackageWriter::finalize_statements() {
  for (sqlite3_stmt** s : {&insert_, &replace_, &stamp_}) {
    if (*s) sqlite3_finalize(*s);
    *s = nullptr;
  }
}

void TilePackageWriter::close_db() {
  finalize_statements();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

// Binds x, y, the stored zoom, s = 0 and (when given) the bytes as ?1 … ?5 and runs the
// statement; false when the disk is full. Throws on any other fault.
bool TilePackageWriter::step_tile(sqlite3_stmt* statement, std::int64_t x, std::int64_t y, int z,
                                  const std::string* bytes) {
  sqlite3_bind_int64(statement, 1, x);
  sqlite3_bind_int64(statement, 2, y);
  sqlite3_bind_int(statement, 3, osmand_ ? z : 17 - z);
  if (bytes) {
    sqlite3_bind_int(statement, 4, 0);
    sqlite3_bind_blob64(statement, 5, bytes->data(), bytes->size(), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_int64(statement, 4, seconds_now());
  }
  int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  if (is_full(rc)) return false;
  if (rc != SQLITE_DONE) package_fail(shown_, sqlite_failure(db_));
  return true;
}

bool TilePackageWriter::add(std::int64_t x, std::int64_t y, int z, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!insert_) package_fail(shown_, "уже закрыт");
  if (full_) return false;
  if (sqlite3_get_autocommit(db_)) begin_batch();
  bool added = false, written = false;
  if (!write_tile(x, y, z, bytes, added, written)) {
    on_full();
    return false;
  }
  bool first_of_batch = batch_rows_ == 0;
  if (written) batch_rows_++;
  if (added) pending_++;
  if (batch_rows_ >= kCommitEveryTiles) commit_batch();
  else if (first_of_batch && batch_rows_ > 0) batch_cv_.notify_all();
  return true;
}

// The tile (added when new; refreshing, replacing the one there, else leaving it) and, when
// written, its time; false when the disk is full.
bool TilePackageWriter::write_tile(std::int64_t x, std::int64_t y, int z, const std::string& bytes, bool& added,
                                   bool& written) {
  if (!step_tile(insert_, x, y, z, &bytes)) return false;
  added = written = sqlite3_changes(db_) > 0;
  if (!added && replace_) {
    if (!step_tile(replace_, x, y, z, &bytes)) return false;
    written = sqlite3_changes(db_) > 0;
  }
  return !written || step_tile(stamp_, x, y, z, nullptr);
}

void TilePackageWriter::begin_batch() {
  package_exec(db_, shown_, "BEGIN");
  batch_started_ = std::chrono::steady_clock::now();
}

void TilePackageWriter::commit_batch() {
  if (sqlite3_get_autocommit(db_)) return;
  int rc = exec_rc(db_, "COMMIT");
  if (rc == SQLITE_OK) {
    committed_ += pending_.exchange(0);
    batch_rows_ = 0;
    return;
  }
  if (is_full(rc)) return on_full();
  package_fail(shown_, sqlite_failure(db_));
}

// The batch under way is committed when it still fits, else rolled back; the count is read
// back from the file, so it is what the package holds whatever SQLite undid by itself.
void TilePackageWriter::on_full() {
  full_ = true;
  if (!sqlite3_get_autocommit(db_) && exec_rc(db_, "COMMIT") != SQLITE_OK) exec_rc(db_, "ROLLBACK");
  sqlite3_stmt* count = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM tiles", -1, &count, nullptr) == SQLITE_OK &&
      sqlite3_step(count) == SQLITE_ROW) {
    committed_ = sqlite3_column_int64(count, 0);
  }
  sqlite3_finalize(count);
  pending_ = 0;
  batch_rows_ = 0;
}

// Runs on a thread of the package's own: a batch is committed at most kCommitAfter after its
// first tile even when no further tile comes (a slow server, the last tiles).
void TilePackageWriter::commit_when_due() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!closing_) {
    if (batch_rows_ == 0) {
      batch_cv_.wait(lock);
      continue;
    }
    auto due = batch_started_ + kCommitAfter;
    if (std::chrono::steady_clock::now() < due) {
      batch_cv_.wait_until(lock, due);
      continue;
    }
    try {
      commit_batch();
    } catch (const std::exception&) {
      // The batch stays open; the next add or finish() commits it again and reports.
    }
  }
}

void TilePackageWriter::stop_committer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closing_ = true;
  }
  batch_cv_.notify_all();
  if (committer_.joinable()) committer_.join();
}

std::int64_t TilePackageWriter::finish() {
  stop_committer();
  std::lock_guard<std::mutex> lock(mu_);
  if (!db_) package_fail(shown_, "уже закрыт");
  finalize_statements();
  try {
    commit_batch();
  } catch (const fs::FsError& e) {
    // What was committed before stays in the part, which the next start offers to keep.
    close_db();
    throw fs::FsError(std::string(e.what()) + "; скачанное осталось в «" + path_for_display(part_) + "»");
  }
  if (sqlite3_close(db_) != SQLITE_OK) package_fail(shown_, sqlite_failure(db_));
  db_ = nullptr;
  move_part_into_place(part_, path_, shown_);
  return committed_;
}

void TilePackageWriter::discard() {
  stop_committer();
  std::lock_guard<std::mutex> lock(mu_);
  if (!db_) return;
  if (resumed_) {
    // A continued package keeps its tiles: the batch under way is committed when it can be.
    finalize_statements();
    if (!sqlite3_get_autocommit(db_)) exec_rc(db_, "COMMIT");
    close_db();
    try {
      move_part_into_place(part_, path_, shown_);
    } catch (const fs::FsError&) {
      // It stays as the part, offered again at the next start.
    }
    return;
  }
  close_db();
  remove_package_part(part_);
}

MissingTiles TilePackageWriter::missing(const std::vector<TileRange>& ranges,
                                        std::optional<std::int64_t> stale_before) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!db_) package_fail(shown_, "уже закрыт");
  return missing_tiles(db_, osmand_, ranges, stale_before);
}

void remove_package_part(const std::string& part) {
  std::remove(part.c_str());
  std::remove((part + "-journal").c_str());
}

void move_part_into_place(const std::string& part, const std::string& path, const std::string& shown) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(part.c_str(), st.st_mode & 07777);
  if (std::rename(part.c_str(), path.c_str()) != 0) package_fail(shown, "не удалось переименовать временный файл");
  gchar* folder = g_path_get_dirname(path.c_str());
  fs::fsync_folder(folder);
  g_free(folder);
}

}  // namespace kestrune
