/*
 * Fills a Settings from a JSON file and from single address texts, checking types and ranges on
 * the way. load_settings_file reads key by key through a Reader, which leaves the target alone
 * when a key is missing or null and throws a SettingsError naming file and key when the value does
 * not fit. Relative paths in the file count from the file's own folder. Addresses and the database
 * URL go through functions that take a `what` label, so the same check can name either an option
 * or a key in its error.
 */
#include "settings.h"

#include <nlohmann/json.hpp>

#include "files.h"
#include "store.h"

namespace kestrune::server {

using nlohmann::json;

std::string Settings::database_path() const { return data_dir + "/kestrune-server.sqlite"; }

std::string Settings::tile_cache_path() const { return data_dir + "/tile-cache.sqlite"; }

std::string Settings::releases_path() const { return releases_dir.empty() ? data_dir + "/releases" : releases_dir; }

void set_database(const std::string& url, const std::string& what, Settings& s) {
  if (!is_postgres_url(url))
    throw SettingsError(what + ": нужен адрес базы PostgreSQL вида postgresql://ПОЛЬЗОВАТЕЛЬ@УЗЕЛ/БАЗА");
  s.database = url;
}

// 9222 gives 9223 and 65535 gives 0, so the sum never leaves the port range. Only a negative
// admin_port means unset; an explicit 0 is returned as it is.
int Settings::admin_port_to_bind() const {
  if (admin_port >= 0) return admin_port;
  return port == 0 || port >= 65535 ? 0 : port + 1;
}

namespace {

// Without a slash the file lies in the working directory, hence ".". A file in the root,
// "/a.json", gives an empty string, from which relative_to still makes "/x" for "x".
std::string dir_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// An empty path stays empty instead of turning into the folder itself.
std::string relative_to(const std::string& base_dir, const std::string& p) {
  return (p.empty() || p[0] == '/') ? p : base_dir + "/" + p;
}

// Borrows the parsed document, which has to outlive it and the pointers that get() hands out.
struct Reader {
  const json& doc;
  std::string file;

  [[noreturn]] void fail(const std::string& key, const std::string& what) const {
    throw SettingsError(file + ": «" + key + "» " + what);
  }
  const json* get(const json& obj, const char* key) const {
    auto it = obj.find(key);
    return it == obj.end() || it->is_null() ? nullptr : &*it;
  }
  void text(const json& obj, const char* key, std::string& out) const {
    if (auto v = get(obj, key)) {
      if (!v->is_string()) fail(key, "должно быть текстом");
      out = v->get<std::string>();
    }
  }
  // The range is checked as int64_t before the cast to T, so a narrower target cannot receive a
  // cut-off value. 5.0 is refused as not an integer. A number past int64_t turns negative in get
  // and so falls below `min`, which is 0 or more in every call here.
  template <typename T>
  void number(const json& obj, const char* key, T& out, int64_t min, int64_t max) const {
    if (auto v = get(obj, key)) {
      if (!v->is_number_integer()) fail(key, "должно быть целым числом");
      int64_t n = v->get<int64_t>();
      if (n < min || n > max) fail(key, "вне допустимых пределов");
      out = static_cast<T>(n);
    }
  }
  void flag(const json& obj, const char* key, bool& out) const {
    if (auto v = get(obj, key)) {
      if (!v->is_boolean()) fail(key, "должно быть true или false");
      out = v->get<bool>();
    }
  }
};

}  // namespace

// Keys are applied one after another: when one throws, those before it are already in `s`.
void load_settings_file(const std::string& path, Settings& s) {
  // The last argument turns parse exceptions off; bad text gives a discarded value, reported below
  // under the file's name.
  json doc = json::parse(read_file(path), nullptr, false);
  if (doc.is_discarded()) throw SettingsError(path + ": не JSON");
  if (!doc.is_object()) throw SettingsError(path + ": должен быть объект JSON");
  Reader r{doc, path};
  std::string base = dir_of(path);

  if (auto v = r.get(doc, "allowedOrigins")) {
    if (!v->is_array()) r.fail("allowedOrigins", "должно быть списком");
    // The file's list replaces the defaults rather than adding to them, so [] leaves no origin at
    // all.
    s.allowed_origins.clear();
    for (const auto& o : *v) {
      if (!o.is_string()) r.fail("allowedOrigins", "должно быть списком текстов");
      s.allowed_origins.push_back(o.get<std::string>());
    }
  }
  r.flag(doc, "openBinding", s.open_binding);
  r.flag(doc, "approveBindings", s.approve_bindings);
  // Stays unset unless the file has the key, because first_device_confirmed() derives its answer
  // only then. flag() fills a plain bool, hence the local; an explicit false counts even when smtp
  // is set.
  if (r.get(doc, "confirmFirstDevice")) {
    bool on = false;
    r.flag(doc, "confirmFirstDevice", on);
    s.confirm_first_device = on;
  }
  if (auto v = r.get(doc, "trustedProxies")) {
    if (!v->is_array()) r.fail("trustedProxies", "должно быть списком адресов");
    s.trusted_proxies.clear();
    for (const auto& a : *v) {
      if (!a.is_string() || a.get<std::string>().empty()) r.fail("trustedProxies", "должно быть списком адресов");
      s.trusted_proxies.push_back(a.get<std::string>());
    }
  }
  r.number(doc, "syncFailuresPerClientPerMinute", s.sync_failures_per_client_minute, 1, 1000000);
  r.number(doc, "workerThreads", s.worker_threads, 1, 4096);
  r.number(doc, "keepAliveSeconds", s.keep_alive_seconds, 0, 300);
  r.number(doc, "tileWorkers", s.tile_workers, 1, 4096);
  r.number(doc, "requestHeadSeconds", s.request_head_seconds, 1, 3600);
  r.number(doc, "requestReadSeconds", s.request_read_seconds, 1, 24 * 3600);
  // Read into a local first: an empty or missing value keeps what `s` has. Otherwise "server.log"
  // named in /etc/k/conf.json becomes /etc/k/server.log.
  std::string log_file;
  r.text(doc, "logFile", log_file);
  if (!log_file.empty()) s.log_file = relative_to(base, log_file);
  std::string database;
  r.text(doc, "database", database);
  if (!database.empty()) set_database(database, path + ": «database»", s);
  r.number(doc, "databaseConnections", s.database_connections, 1, 1000);
  r.number(doc, "maxDocumentBytes", s.max_document_bytes, 1024, int64_t(1) << 30);
  r.text(doc, "publicUrl", s.public_url);
  while (!s.public_url.empty() && s.public_url.back() == '/') s.public_url.pop_back();
  r.number(doc, "registerPerHour", s.register_per_hour, 1, 1000000);
  r.number(doc, "registerPerClientPerHour", s.register_per_client_hour, 1, 1000000);
  r.number(doc, "syncPerMinute", s.sync_per_minute, 1, 1000000);
  if (auto v = r.get(doc, "smtp")) {
    if (!v->is_object()) r.fail("smtp", "должно быть объектом");
    // Built aside and assigned whole at the end, so `s` never holds half-checked mail settings.
    // user and password may be missing; url and from may not, since an empty string fails the
    // checks below.
    SmtpSettings m;
    r.text(*v, "url", m.url);
    r.text(*v, "from", m.from);
    r.text(*v, "user", m.user);
    r.text(*v, "password", m.password);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (m.url.rfind("smtp://", 0) != 0 && m.url.rfind("smtps://", 0) != 0)
      r.fail("smtp.url", "должно начинаться с smtp:// или smtps://");
    if (m.from.find('@') == std::string::npos) r.fail("smtp.from", "должно быть адресом e-mail");
    s.smtp = m;
  }
  if (auto v = r.get(doc, "live")) {
    if (!v->is_object()) r.fail("live", "должно быть объектом");
    r.text(*v, "readKey", s.live_read_key);
    r.text(*v, "reportKey", s.live_report_key);
    r.number(*v, "maxDevices", s.max_devices, 1, 10000000);
    r.number(*v, "reportsPerMinute", s.reports_per_minute, 1, 1000000);
    r.number(*v, "registerPerClientPerHour", s.live_register_per_client_hour, 1, 1000000);
    r.number(*v, "failuresPerClientPerMinute", s.live_failures_per_client_minute, 1, 1000000);
    r.number(*v, "pruneDays", s.live_prune_days, 1, 36500);
  }
  std::string catalog;
  r.text(doc, "catalogFile", catalog);
  if (!catalog.empty()) s.catalog_file = relative_to(base, catalog);
  if (auto v = r.get(doc, "tiles")) {
    if (!v->is_object()) r.fail("tiles", "должно быть объектом");
    if (auto up = r.get(*v, "upstreams")) {
      if (!up->is_object()) r.fail("tiles.upstreams", "должно быть объектом");
      // Entries are merged into the map by name, unlike the lists above: layers already there stay
      // unless the file names them again.
      for (const auto& [name, tmpl] : up->items()) {
        if (!tmpl.is_string()) r.fail("tiles.upstreams." + name, "должно быть текстом");
        std::string t = tmpl.get<std::string>();
        if (t.rfind("http://", 0) != 0 && t.rfind("https://", 0) != 0)
          r.fail("tiles.upstreams." + name, "должно начинаться с http:// или https://");
        for (const char* part : {"{z}", "{x}", "{y}"})
          if (t.find(part) == std::string::npos) r.fail("tiles.upstreams." + name, "должно содержать {z}, {x} и {y}");
        // find_first_not_of finds nothing in an empty name, so that case needs its own test.
        if (name.empty() ||
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") !=
                std::string::npos)
          r.fail("tiles.upstreams." + name, "имя слоя: только латинские буквы, цифры, _ и -");
        s.tile_upstreams[name] = t;
      }
    }
    r.number(*v, "maxAgeSeconds", s.tile_max_age_seconds, 0, int64_t(10) * 365 * 24 * 3600);
    r.number(*v, "maxBytes", s.tile_max_bytes, 1024, int64_t(64) * 1024 * 1024);
    r.number(*v, "cacheMaxBytes", s.tile_cache_max_bytes, 0, int64_t(1) << 50);
    r.number(*v, "missingSeconds", s.tile_missing_seconds, 0, 7 * 24 * 3600);
  }
  std::string releases;
  r.text(doc, "releasesDir", releases);
  if (!releases.empty()) s.releases_dir = relative_to(base, releases);
  std::string listen;
  r.text(doc, "listen", listen);
  if (!listen.empty()) parse_address(listen, path + ": «listen»", s.listen_host, s.port);
  if (auto v = r.get(doc, "admin")) {
    if (!v->is_object()) r.fail("admin", "должно быть объектом");
    std::string admin_listen;
    r.text(*v, "listen", admin_listen);
    if (!admin_listen.empty()) parse_admin_listen(admin_listen, path + ": «admin.listen»", s);
    r.number(*v, "minFreeBytes", s.min_free_bytes, 0, int64_t(1) << 50);
  }
  std::string public_key;
  r.text(doc, "releasePublicKeyFile", public_key);
  // A releasePublicKey in the same file is read after this and wins over the key file.
  if (!public_key.empty()) s.release_public_key = read_file(relative_to(base, public_key));
  r.text(doc, "releasePublicKey", s.release_public_key);
}

void parse_listen(const std::string& text, Settings& s) { parse_address(text, "--listen", s.listen_host, s.port); }

// "off" clears the flag and leaves host and port alone; any other text switches the listener on
// again, even after an earlier "off".
void parse_admin_listen(const std::string& text, const std::string& what, Settings& s) {
  s.admin_enabled = text != "off";
  if (s.admin_enabled) parse_address(text, what, s.admin_host, s.admin_port);
}

// Splits at the last colon, so "[::1]:9222" gives port 9222 and, without its brackets, host ::1.
// Both outputs are written after the last check: a refused address leaves them as they were.
void parse_address(const std::string& text, const std::string& what, std::string& host_out, int& port_out) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos) throw SettingsError(what + ": нужен вид АДРЕС:ПОРТ, например 127.0.0.1:9222");
  std::string host = text.substr(0, colon);
  std::string port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "0.0.0.0";
  // Only digits and at most five of them, so std::stoi meets no sign and cannot overflow: the
  // largest it sees is 99999, which the next check refuses.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    throw SettingsError(what + ": порт должен быть числом от 0 до 65535");
  int p = std::stoi(port);
  if (p > 65535) throw SettingsError(what + ": порт должен быть числом от 0 до 65535");
  host_out = host;
  port_out = p;
}

}  // namespace kestrune::server
