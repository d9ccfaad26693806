#include "cli.h"

#include <curl/curl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "admin_server.h"
#include "catalog.h"
#include "clock.h"
#include "device_label.h"
#include "keys.h"
#include "listener.h"
#include "pg_connection.h"
#include "server_log.h"
#include "store.h"

namespace kestrune::server {

std::string help_text() {
  return "Usage:\n"
         "  kestrune-server [--data DIR] [--database URL] [--listen ADDR:PORT] [--config F]\n"
         "                  [--tls-cert F --tls-key F] [--open-binding] [--admin-listen ADDR:PORT|off]\n"
         "  kestrune-server devices EMAIL [--data DIR] [--database URL]\n"
         "  kestrune-server approve EMAIL DEVICE [--data DIR] [--database URL]\n"
         "  kestrune-server revoke EMAIL DEVICE [--data DIR] [--database URL]\n"
         "  kestrune-server live-devices [--data DIR] [--database URL]\n"
         "  kestrune-server live-remove ID [--data DIR] [--database URL]\n"
         "  kestrune-server device ID NAME [--data DIR] [--database URL]\n"
         "  kestrune-server release FILE --version V --signature SIG [--public-key F] [--force]\n"
         "                  [--notes TEXT] [--base-url URL] [--data DIR] [--database URL] [--config F]\n\n"
         "The maker's side of Kestrune Desktop: sync, live positions, tile catalog, tile proxy and\n"
         "update feed, all kept in one SQLite file in DIR, or in a PostgreSQL database that several\n"
         "processes share (--database).\n\n"
         "Options:\n"
         "  --data DIR         data folder (default: server-data)\n"
         "  --database URL     keep the data in PostgreSQL (postgresql://USER:PASSWORD@HOST/DB);\n"
         "                     default: the SQLite file in DIR. Every command takes it.\n"
         "  --listen ADDR:PORT address to listen on (default: 127.0.0.1:9222; port 0 picks one)\n"
         "  --tls-cert F, --tls-key F  serve HTTPS with this certificate and key (PEM)\n"
         "  --config F         JSON settings (see docs/server.md)\n"
         "  --admin-listen ADDR:PORT|off  /healthz and /metrics (default: 127.0.0.1, the port\n"
         "                     after --listen's)\n"
         "  --open-binding     hand out sync keys at once, also for addresses already bound\n"
         "                     (a closed team only)\n"
         "  --version          print the version and exit\n"
         "  --help             print this help and exit\n\n"
         "Commands:\n"
         "  devices EMAIL      list the bound and waiting devices of EMAIL (first seen, address)\n"
         "  approve EMAIL DEVICE  confirm the waiting binding of one device of EMAIL\n"
         "  revoke EMAIL DEVICE   remove a device's key (or its waiting binding)\n"
         "  live-devices       list the registered live devices (registered, last fix, address)\n"
         "  live-remove ID     forget a live device: its token, position and name\n"
         "  device ID NAME     set the name shown for a live device\n"
         "  release FILE       copy the package into the releases folder and write latest.json;\n"
         "                     SIG is the signature file or its base64 text; its trusted\n"
         "                     comment names V (minisign -S -m FILE -t 'version:V'); it must be\n"
         "                     made by the key of --public-key (or releasePublicKey in the\n"
         "                     settings); a version older than the published one needs --force;\n"
         "                     the base URL is https (http only on loopback)\n";
}

Command parse_command(int argc, char** argv) {
  Command cmd;
  std::string config_path, listen, admin_listen, database;
  bool open_binding = false;
  std::vector<std::string> positional;
  auto value = [&](int& i, const char* name) -> std::string {
    if (i + 1 >= argc) throw SettingsError(std::string(name) + ": нужно значение");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") cmd.kind = Command::Help;
    else if (a == "--version" && (positional.empty() || positional[0] != "release")) cmd.kind = Command::Version;
    else if (a == "--version") cmd.release.version = value(i, "--version");
    else if (a == "--data") cmd.settings.data_dir = value(i, "--data");
    else if (a == "--database") database = value(i, "--database");
    else if (a == "--listen") listen = value(i, "--listen");
    else if (a == "--tls-cert") cmd.settings.tls_cert = value(i, "--tls-cert");
    else if (a == "--tls-key") cmd.settings.tls_key = value(i, "--tls-key");
    else if (a == "--config") config_path = value(i, "--config");
    else if (a == "--open-binding") open_binding = true;
    else if (a == "--admin-listen") admin_listen = value(i, "--admin-listen");
    else if (a == "--signature") cmd.release.signature = value(i, "--signature");
    else if (a == "--notes") cmd.release.notes = value(i, "--notes");
    else if (a == "--base-url") cmd.release.base_url = value(i, "--base-url");
    else if (a == "--public-key") cmd.release.public_key_path = value(i, "--public-key");
    else if (a == "--force") cmd.release.force = true;
    else if (a.rfind("--", 0) == 0) throw SettingsError("неизвестный параметр " + a + " (см. --help)");
    else positional.push_back(a);
  }
  if (cmd.kind == Command::Help || cmd.kind == Command::Version) return cmd;
  if (!config_path.empty()) load_settings_file(config_path, cmd.settings);
  if (!listen.empty()) parse_listen(listen, cmd.settings);
  if (!database.empty()) set_database(database, "--database", cmd.settings);
  if (!admin_listen.empty()) parse_admin_listen(admin_listen, "--admin-listen", cmd.settings);
  if (open_binding) cmd.settings.open_binding = true;
  if (cmd.settings.tls_cert.empty() != cmd.settings.tls_key.empty())
    throw SettingsError("--tls-cert и --tls-key задаются вместе");

  if (positional.empty()) return cmd;
  const std::string& verb = positional[0];
  cmd.args.assign(positional.begin() + 1, positional.end());
  if (verb == "approve" && cmd.args.size() == 1)
    throw SettingsError("approve: укажите и устройство: approve EMAIL DEVICE (список: devices EMAIL)");
  if (verb == "approve" && cmd.args.size() == 2) cmd.kind = Command::Approve;
  else if (verb == "devices" && cmd.args.size() == 1) cmd.kind = Command::Devices;
  else if (verb == "revoke" && cmd.args.size() == 2) cmd.kind = Command::Revoke;
  else if (verb == "live-devices" && cmd.args.empty()) cmd.kind = Command::LiveDevices;
  else if (verb == "live-remove" && cmd.args.size() == 1) cmd.kind = Command::LiveRemove;
  else if (verb == "device" && cmd.args.size() == 2) cmd.kind = Command::DeviceName;
  else if (verb == "release" && cmd.args.size() == 1) {
    cmd.kind = Command::Release;
    cmd.release.package_path = cmd.args[0];
    if (cmd.release.version.empty() || cmd.release.signature.empty())
      throw SettingsError("release: нужны --version и --signature");
  } else {
    throw SettingsError("неизвестная команда или не те аргументы: " + verb + " (см. --help)");
  }
  return cmd;
}

namespace {

// A new folder is open to its owner only, while an existing one is accepted with the permissions
// it has. Just the last part of the path is created, so the parent must exist.
void make_data_dir(const Settings& s) {
  if (::mkdir(s.data_dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw SettingsError(s.data_dir + ": " + std::strerror(errno));
}

int serve(Command& cmd) {
  Settings& s = cmd.settings;
  if (s.smtp && s.public_url.empty())
    throw SettingsError("для писем с подтверждением нужен publicUrl в настройках (адрес ссылки в письме)");
  std::optional<nlohmann::json> catalog;
  if (!s.catalog_file.empty()) catalog = load_catalog(s.catalog_file);
  make_data_dir(s);
  auto store = open_store(s.database_location(), static_cast<size_t>(s.database_connections));
  if (!s.database.empty()) log_message("База данных: PostgreSQL " + masked_database_url(s.database));
  Context ctx(s, *store);
  ctx.catalog = std::move(catalog);
  if (s.smtp) ctx.mailer = std::make_unique<SmtpMailer>(*s.smtp);

  return serve_http(ctx);
}

std::string lower_case(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// UTC time to the second for the operator's lists.
std::string shown_time(int64_t ms) { return iso_utc(ms - ms % 1000); }

int approve(Command& cmd) {
  auto email = lower_case(cmd.args[0]);
  const std::string& device = cmd.args[1];
  auto store = open_store(cmd.settings.database_location(), 2);
  if (!store->approve_device(email, device, now_ms())) {
    std::fprintf(stderr, "Для %s нет ожидающей привязки устройства %s (список: devices %s)\n", email.c_str(),
                 device.c_str(), email.c_str());
    return 1;
  }
  std::printf("Подтверждено устройство %s для %s\n", device.c_str(), email.c_str());
  std::printf("Устройство получит ключ, когда снова нажмёт «Привязать» (в течение часа).\n");
  return 0;
}

int devices(Command& cmd) {
  auto email = lower_case(cmd.args[0]);
  auto store = open_store(cmd.settings.database_location(), 2);
  auto list = store->account_devices(email);
  if (list.empty()) {
    std::fprintf(stderr, "У %s нет ни привязанных, ни ожидающих устройств\n", email.c_str());
    return 1;
  }
  for (const auto& d : list) {
    std::string state = d.bound ? "привязано" : d.confirmed_ms ? "подтверждено, ждёт ключа" : "ждёт подтверждения";
    // The id and type come from the request: shown in their fixed forms next to the raw id.
    std::printf("%s\t%s\t%s\t%s (%s)\tс %s\t%s\n", d.device_id.c_str(), state.c_str(), device_code(d.device_id).c_str(),
                device_type_label(d.device_type).c_str(), d.device_type.c_str(), shown_time(d.since_ms).c_str(),
                d.client_addr.empty() ? "адрес неизвестен" : d.client_addr.c_str());
  }
  return 0;
}

int revoke(Command& cmd) {
  auto email = lower_case(cmd.args[0]);
  const std::string& device = cmd.args[1];
  auto store = open_store(cmd.settings.database_location(), 2);
  if (!store->revoke_device(email, device)) {
    std::fprintf(stderr, "У %s нет устройства %s\n", email.c_str(), device.c_str());
    return 1;
  }
  std::printf("Устройство %s отвязано от %s: его ключ больше не действует\n", device.c_str(), email.c_str());
  return 0;
}

int live_devices(Command& cmd) {
  auto store = open_store(cmd.settings.database_location(), 2);
  for (const auto& d : store->live_device_entries())
    std::printf("%s\t%s\tзарегистрировано %s\t%s\t%s\n", d.id.c_str(), d.name ? d.name->c_str() : "-",
                shown_time(d.registered_ms).c_str(),
                d.fix_ms ? ("последний отчёт " + shown_time(*d.fix_ms)).c_str() : "отчётов не было",
                d.client_addr.c_str());
  return 0;
}

int live_remove(Command& cmd) {
  auto store = open_store(cmd.settings.database_location(), 2);
  if (!store->remove_live_device(cmd.args[0])) {
    std::fprintf(stderr, "Нет устройства %s\n", cmd.args[0].c_str());
    return 1;
  }
  std::printf("Устройство %s удалено: его токен больше не действует\n", cmd.args[0].c_str());
  return 0;
}

int device_name(Command& cmd) {
  const std::string& id = cmd.args[0];
  const std::string& name = cmd.args[1];
  if (id.empty() || id.size() > 64 || name.empty() || name.size() > 100)
    throw SettingsError("device: ID до 64 знаков, NAME от 1 до 100 знаков");
  make_data_dir(cmd.settings);
  auto store = open_store(cmd.settings.database_location(), 2);
  store->set_device_name(id, name);
  std::printf("Устройство %s: %s\n", id.c_str(), name.c_str());
  return 0;
}

}  // namespace

int run_command(Command& cmd) {
  switch (cmd.kind) {
    case Command::Help: std::printf("%s", help_text().c_str()); return 0;
    case Command::Version: std::printf("kestrune-server %s\n", KESTRUNE_SERVER_VERSION); return 0;
    default: break;
  }
  init_crypto();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  switch (cmd.kind) {
    case Command::Approve: return approve(cmd);
    case Command::Devices: return devices(cmd);
    case Command::Revoke: return revoke(cmd);
    case Command::LiveDevices: return live_devices(cmd);
    case Command::LiveRemove: return live_remove(cmd);
    case Command::DeviceName: return device_name(cmd);
    case Command::Release: {
      auto manifest = publish_release(cmd.settings, cmd.release, now_ms());
      std::printf("%s\n", manifest.dump(2).c_str());
      return 0;
    }
    default: return serve(cmd);
  }
}

}  // namespace kestrune::server
