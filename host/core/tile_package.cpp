#include "tile_package.h"

#include <sqlite3.h>

#include <cstdio>
#include <map>

#include "base64.h"
#include "fs_ops.h"
#include "path_text.h"

namespace kestrune {
namespace {

constexpr const char* kCreateTiles =
    "CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s))";
constexpr const char* kCreateInfo = "CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER)";

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw fs::FsError("Пакет тайлов «" + path_for_display(path) + "»: " + what);
}

void exec(sqlite3* db, const std::string& path, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string what = err ? err : "ошибка SQLite";
    sqlite3_free(err);
    fail(path, what);
  }
}

}  // namespace

TilePackage::TilePackage(std::string path, const std::string& format, int z_min, int z_max)
    : path_(std::move(path)), part_(path_ + ".part"), osmand_(format == "osmand") {
  if (format != "osmand" && format != "locus") fail(path_, "неизвестный формат");
  if (z_min > z_max) fail(path_, "зум \"от\" больше зума \"до\"");
  std::remove(part_.c_str());  // a part left by an earlier run
  if (sqlite3_open_v2(part_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::string what = db_ ? sqlite3_errmsg(db_) : "не открыт";
    close_db();
    fail(path_, what);
  }
  try {
    // One transaction for the whole download: its tiles reach the disk in large writes,
    // and a crash leaves only the ".part" file.
    exec(db_, path_, "PRAGMA journal_mode=OFF");
    exec(db_, path_, "BEGIN");
    exec(db_, path_, kCreateTiles);
    exec(db_, path_, kCreateInfo);
    sqlite3_stmt* info = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT INTO info VALUES (?, ?)", -1, &info, nullptr) != SQLITE_OK) fail(path_, sqlite3_errmsg(db_));
    sqlite3_bind_int(info, 1, osmand_ ? z_min : 17 - z_max);
    sqlite3_bind_int(info, 2, osmand_ ? z_max : 17 - z_min);
    int rc = sqlite3_step(info);
    sqlite3_finalize(info);
    if (rc != SQLITE_DONE) fail(path_, sqlite3_errmsg(db_));
    if (sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO tiles VALUES (?,?,?,?,?)", -1, &insert_, nullptr) != SQLITE_OK) {
      fail(path_, sqlite3_errmsg(db_));
    }
  } catch (...) {
    discard();
    throw;
  }
}

TilePackage::~TilePackage() { discard(); }

void TilePackage::close_db() {
  if (insert_) sqlite3_finalize(insert_);
  insert_ = nullptr;
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

void TilePackage::add(std::int64_t x, std::int64_t y, int z, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!insert_) fail(path_, "уже закрыт");
  sqlite3_reset(insert_);
  sqlite3_bind_int64(insert_, 1, x);
  sqlite3_bind_int64(insert_, 2, y);
  sqlite3_bind_int(insert_, 3, osmand_ ? z : 17 - z);
  sqlite3_bind_int(insert_, 4, 0);
  sqlite3_bind_blob64(insert_, 5, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  if (sqlite3_step(insert_) != SQLITE_DONE) fail(path_, sqlite3_errmsg(db_));
  stored_ += sqlite3_changes(db_);
}

std::int64_t TilePackage::finish() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!db_) fail(path_, "уже закрыт");
  if (insert_) sqlite3_finalize(insert_);
  insert_ = nullptr;
  exec(db_, path_, "COMMIT");
  if (sqlite3_close(db_) != SQLITE_OK) fail(path_, sqlite3_errmsg(db_));
  db_ = nullptr;
  if (std::rename(part_.c_str(), path_.c_str()) != 0) fail(path_, "не удалось переименовать временный файл");
  return stored_;
}

void TilePackage::discard() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!db_) return;
  close_db();
  std::remove(part_.c_str());
}

namespace {

struct Registry {
  std::mutex mu;
  std::map<std::int64_t, std::shared_ptr<TilePackage>> open;
  std::int64_t next = 1;

  std::shared_ptr<TilePackage> get(const nlohmann::json& a) {
    std::lock_guard<std::mutex> lock(mu);
    auto it = a.is_object() && a.contains("id") && a["id"].is_number_integer() ? open.find(a["id"].get<std::int64_t>()) : open.end();
    if (it == open.end()) throw fs::FsError("Пакет тайлов не открыт");
    return it->second;
  }
  std::shared_ptr<TilePackage> take(const nlohmann::json& a) {
    auto p = get(a);
    std::lock_guard<std::mutex> lock(mu);
    open.erase(a["id"].get<std::int64_t>());
    return p;
  }
};

std::int64_t int_arg(const nlohmann::json& a, const char* name) {
  if (!a.is_object() || !a.contains(name) || !a[name].is_number_integer()) {
    throw fs::FsError(std::string("Нет целого числа «") + name + "»");
  }
  return a[name].get<std::int64_t>();
}

}  // namespace

void install_tiles_service(Bridge& bridge, Offload offload) {
  auto registry = std::make_shared<Registry>();
  auto add = [&](const char* op, std::function<Work(const nlohmann::json&)> make) {
    bridge.add("tiles", op, [offload, make](const nlohmann::json& args, const Reply& reply) {
      Work work;
      try {
        work = make(args);
      } catch (const std::exception& e) {
        reply.fail(e.what());
        return;
      }
      offload(work, reply);
    });
  };
  add("open", [registry](const nlohmann::json& a) -> Work {
    std::string path = path_from_text(string_arg(a, "path"));
    std::string format = string_arg(a, "format");
    int z_min = static_cast<int>(int_arg(a, "zMin"));
    int z_max = static_cast<int>(int_arg(a, "zMax"));
    if (path.empty() || path.find('\0') != std::string::npos) throw fs::FsError("Путь пакета пуст");
    return [registry, path, format, z_min, z_max] {
      auto p = std::make_shared<TilePackage>(path, format, z_min, z_max);
      std::lock_guard<std::mutex> lock(registry->mu);
      std::int64_t id = registry->next++;
      registry->open[id] = p;
      return nlohmann::json(id);
    };
  });
  add("add", [registry](const nlohmann::json& a) -> Work {
    auto p = registry->get(a);
    std::int64_t x = int_arg(a, "x"), y = int_arg(a, "y");
    int z = static_cast<int>(int_arg(a, "z"));
    auto encoded = std::make_shared<std::string>(string_arg(a, "base64"));
    return [p, x, y, z, encoded] {
      std::string bytes;
      try {
        bytes = base64_decode(*encoded);
      } catch (const std::invalid_argument&) {
        throw fs::FsError("Данные тайла повреждены (base64)");
      }
      p->add(x, y, z, bytes);
      return nlohmann::json(nullptr);
    };
  });
  add("finish", [registry](const nlohmann::json& a) -> Work {
    auto p = registry->take(a);
    return [p] { return nlohmann::json(p->finish()); };
  });
  add("discard", [registry](const nlohmann::json& a) -> Work {
    auto p = registry->take(a);
    return [p] {
      p->discard();
      return nlohmann::json(nullptr);
    };
  });
}

}  // namespace kestrune
