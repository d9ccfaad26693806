#include "admin_server.h"

#include <cstdio>

#include "http_util.h"
#include "live_handlers.h"
#include "store.h"
#include "store_probe.h"

namespace kestrune::server {

using nlohmann::json;

namespace {

std::string megabytes(int64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " МБ"; }

void gauge(std::string& out, const char* name, const char* help, int64_t value) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n" + name + " " +
         std::to_string(value) + "\n";
}

}  // namespace

AdminServer::AdminServer(const Settings& settings, const Metrics& metrics, Clock clock)
    : settings_(settings), metrics_(metrics), clock_(std::move(clock)) {
  // Scrapes and health checks come one at a time from a monitor or two.
  server_.new_task_queue = [] { return new httplib::ThreadPool(2); };
  server_.set_keep_alive_max_count(1);  // an idle scraper's connection would hold a worker
  server_.set_read_timeout(5);
  server_.set_write_timeout(5);
  server_.Get("/healthz", [this](const httplib::Request&, httplib::Response& res) { serve_health(res); });
  server_.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) { serve_metrics(res); });
  server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.status == 404) reply_error(res, 404, "Нет такого адреса: здесь только /healthz и /metrics");
  });
}

AdminServer::~AdminServer() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void AdminServer::bind() {
  int wanted = settings_.admin_port_to_bind();
  if (wanted != 0 && wanted == settings_.port && settings_.admin_host == settings_.listen_host)
    throw SettingsError("адрес администрирования совпадает с основным: " + settings_.admin_host + ":" +
                        std::to_string(wanted) + " (admin.listen или --admin-listen)");
  if (wanted == 0) port_ = server_.bind_to_any_port(settings_.admin_host);
  else port_ = server_.bind_to_port(settings_.admin_host, wanted) ? wanted : -1;
  if (port_ <= 0)
    throw SettingsError("не удалось занять адрес администрирования " + settings_.admin_host + ":" +
                        std::to_string(wanted) + " (задайте другой в admin.listen или --admin-listen, или off)");
}

std::string AdminServer::url() const {
  const std::string& h = settings_.admin_host;
  return "http://" + (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" + std::to_string(port_);
}

void AdminServer::start() {
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

void AdminServer::stop() { server_.stop(); }

void AdminServer::serve_health(httplib::Response& res) const {
  json body{{"ok", true}};
  std::vector<std::string> faults;
  try {
    probe_store(settings_.database_location(), settings_.tile_cache_path(), clock_(), kOnlineWindowMs);
    body["database"] = "ok";
  } catch (const std::exception& e) {
    body["database"] = e.what();
    faults.push_back("база данных недоступна (" + std::string(e.what()) + ")");
  }
  int64_t free = free_disk_bytes(settings_.data_dir);
  body["diskFreeBytes"] = free;
  body["minFreeBytes"] = settings_.min_free_bytes;
  if (free < 0) faults.push_back("не удалось узнать свободное место в " + settings_.data_dir);
  else if (free < settings_.min_free_bytes)
    faults.push_back("мало места на диске: в " + settings_.data_dir + " свободно " + megabytes(free) +
                     ", нужно не меньше " + megabytes(settings_.min_free_bytes));
  if (!faults.empty()) {
    std::string text = "Сервер неисправен: ";
    for (size_t i = 0; i < faults.size(); ++i) text += (i ? "; " : "") + faults[i];
    body["ok"] = false;
    body["error"] = text;
  }
  reply_json(res, faults.empty() ? 200 : 503, body);
}

void AdminServer::serve_metrics(httplib::Response& res) const {
  std::string out = metrics_.render();
  int64_t free = free_disk_bytes(settings_.data_dir);
  try {
    StoreFigures f = probe_store(settings_.database_location(), settings_.tile_cache_path(), clock_(), kOnlineWindowMs);
    gauge(out, "kestrune_database_up", "1 when the database answers a read.", 1);
    gauge(out, "kestrune_live_devices", "Live devices kept.", f.devices);
    gauge(out, "kestrune_live_devices_online", "Live devices with a fix at most 30 s old.", f.devices_online);
    gauge(out, "kestrune_tile_cache_tiles", "Tiles in the tile proxy's cache.", f.tiles);
    gauge(out, "kestrune_tile_cache_bytes", "Bytes of the tile cache's file and its WAL.", f.tile_cache_bytes);
    gauge(out, "kestrune_database_bytes", "Bytes of the database file and its WAL.", f.database_bytes);
  } catch (const std::exception&) {
    // Figures read from the database are left out rather than given as zeros.
    gauge(out, "kestrune_database_up", "1 when the database answers a read.", 0);
  }
  if (free >= 0) gauge(out, "kestrune_disk_free_bytes", "Bytes free on the data folder's file system.", free);
  out +=
      "# HELP kestrune_build_info The server's version.\n# TYPE kestrune_build_info gauge\n"
      "kestrune_build_info{version=\"" KESTRUNE_SERVER_VERSION "\"} 1\n";
  res.status = 200;
  res.set_content(out, "text/plain; version=0.0.4; charset=utf-8");
}

}  // namespace kestrune::server
