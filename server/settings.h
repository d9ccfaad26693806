// What the operator sets: from the command line and the optional JSON file of --config.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune::server {

struct SettingsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SmtpSettings {
  std::string url;  // smtp://host:port or smtps://host:port
  std::string from;
  std::string user, password;
};

struct Settings {
  std::string data_dir = "server-data";
  std::string listen_host = "127.0.0.1";
  int port = 9222;
  std::string tls_cert, tls_key;
  // A kept-alive connection holds its worker until it closes or idles out, so by default every
  // answer closes its connection: hundreds of devices and navigators that each send a request
  // every few seconds would otherwise hold every worker while idle.
  int worker_threads = 64;
  int keep_alive_seconds = 0;  // 0: close after each answer
  // Tile fetches wait on upstream for up to 30 s: they get workers of their own, so that a slow
  // upstream cannot hold the ones the API answers with.
  int tile_workers = 16;
  int request_head_seconds = 10;   // for the whole head, however slowly it trickles in
  int request_read_seconds = 120;  // for the whole request, body included
  std::string log_file;            // empty: standard error

  // Origins whose pages may read the answers: the desktop's own scheme and browser mode.
  std::vector<std::string> allowed_origins = {"kestrune://app", "http://127.0.0.1:8642", "http://localhost:8642"};
  // Peers whose X-Forwarded-For names the client (a reverse proxy on loopback); none by default.
  std::vector<std::string> trusted_proxies;

  bool open_binding = false;
  // The operator confirms new devices with `approve` (rather than nobody, without mail).
  bool approve_bindings = false;
  // Confirmation also for an address's first device: nobody can claim an address before its
  // owner does (with it off, the first to register an unbound address gets its key). Unset:
  // on whenever mail or `approve` confirms devices.
  std::optional<bool> confirm_first_device;
  bool first_device_confirmed() const { return confirm_first_device.value_or(smtp.has_value() || approve_bindings); }
  int sync_failures_per_client_minute = 60;  // wrong keys, per client address
  int64_t max_document_bytes = 32 * 1024 * 1024;
  std::string public_url;  // base address of this server as the outside sees it (mail links, packages)
  std::optional<SmtpSettings> smtp;
  int register_per_hour = 10;          // per e-mail address
  int register_per_client_hour = 120;  // per client address (a camp shares one uplink)
  int sync_per_minute = 120;           // pulls and pushes per e-mail address

  std::string live_read_key;    // when set, the device list needs ?key=
  std::string live_report_key;  // when set, reports need key=
  int64_t max_devices = 20000;
  int reports_per_minute = 120;               // per device
  int live_register_per_client_hour = 60;     // new device tokens per client address
  int live_failures_per_client_minute = 120;  // reports with a wrong or missing token
  int live_prune_days = 30;                   // devices unseen this long are forgotten

  std::string catalog_file;
  std::map<std::string, std::string> tile_upstreams;  // name -> template with {z} {x} {y}
  int64_t tile_max_age_seconds = 7 * 24 * 3600;
  int64_t tile_max_bytes = 4 * 1024 * 1024;
  int64_t tile_cache_max_bytes = int64_t(1) << 30;  // the least recently used tiles go first
  int64_t tile_missing_seconds = 600;               // how long upstream's 404 is answered from memory

  std::string releases_dir;        // empty: <data>/releases
  std::string release_public_key;  // minisign public key (key file text or its key line)

  // The admin listener (/healthz, /metrics) stays apart from the public one and on loopback.
  bool admin_enabled = true;
  std::string admin_host = "127.0.0.1";
  int admin_port = -1;                          // -1: see admin_port_to_bind
  int64_t min_free_bytes = int64_t(256) << 20;  // /healthz fails below this on the data folder

  // A PostgreSQL URL (postgresql://…) shared by several processes; empty: the SQLite file in
  // the data folder. Holds the password: shown only through masked_database_url.
  std::string database;
  int database_connections = 16;  // per process, PostgreSQL only

  std::string database_path() const;  // the SQLite file
  // What open_store opens: the URL, else the SQLite file.
  std::string database_location() const { return database.empty() ? database_path() : database; }
  std::string tile_cache_path() const;
  std::string releases_path() const;
  // The set admin port, else the public port + 1 (0, a free port, when that is 0 or past 65535).
  int admin_port_to_bind() const;
};

// Reads the JSON file over the defaults in `s`; throws SettingsError naming the file and the fault.
void load_settings_file(const std::string& path, Settings& s);

// "ADDR:PORT", "[v6]:PORT" or ":PORT" (all addresses) into host and port; throws SettingsError
// naming `what`, the option or key.
void parse_address(const std::string& text, const std::string& what, std::string& host, int& port);

// --database or the setting `database`: a PostgreSQL URL; throws SettingsError naming `what`.
void set_database(const std::string& url, const std::string& what, Settings& s);

// --listen into the settings.
void parse_listen(const std::string& text, Settings& s);

// The admin address as parse_listen reads it, or "off"; `what` names the option or key.
void parse_admin_listen(const std::string& text, const std::string& what, Settings& s);

}  // namespace kestrune::server
