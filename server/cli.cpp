#include "cli.h"

#include <curl/curl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "catalog.h"
#include "clock.h"
#include "keys.h"
#include "listener.h"
#include "store.h"

namespace kestrune::server {

std::string help_text() {
  return "Usage:\n"
         "  kestrune-server [--data DIR] [--listen ADDR:PORT] [--tls-cert F --tls-key F] [--config F]\n"
         "                  [--open-binding]\n"
         "  kestrune-server approve EMAIL [--data DIR]\n"
         "  kestrune-server device ID NAME [--data DIR]\n"
         "  kestrune-server release FILE --version V --signature SIG [--notes TEXT] [--base-url URL]\n"
         "                  [--data DIR] [--config F]\n\n"
         "The maker's side of Kestrune Desktop: sync, live positions, tile catalog, tile proxy and\n"
         "update feed, all kept in one SQLite file in DIR.\n\n"
         "Options:\n"
         "  --data DIR         data folder (default: server-data)\n"
         "  --listen ADDR:PORT address to listen on (default: 127.0.0.1:9222; port 0 picks one)\n"
         "  --tls-cert F, --tls-key F  serve HTTPS with this certificate and key (PEM)\n"
         "  --config F         JSON settings (see docs/server.md)\n"
         "  --open-binding     hand out sync keys at once, also for addresses already bound\n"
         "                     (a closed team only)\n"
         "  --version          print the version and exit\n"
         "  --help             print this help and exit\n\n"
         "Commands:\n"
         "  approve EMAIL      confirm the waiting device bindings of EMAIL\n"
         "  device ID NAME     set the name shown for a live device\n"
         "  release FILE       copy the package into the releases folder and write latest.json;\n"
         "                     SIG is the signature file or its base64 text; its trusted\n"
         "                     comment names V (minisign -S -m FILE -t 'version:V')\n";
}

Command parse_command(int argc, char** argv) {
  Command cmd;
  std::string config_path, listen;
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
    else if (a == "--listen") listen = value(i, "--listen");
    else if (a == "--tls-cert") cmd.settings.tls_cert = value(i, "--tls-cert");
    else if (a == "--tls-key") cmd.settings.tls_key = value(i, "--tls-key");
    else if (a == "--config") config_path = value(i, "--config");
    else if (a == "--open-binding") open_binding = true;
    else if (a == "--signature") cmd.release.signature = value(i, "--signature");
    else if (a == "--notes") cmd.release.notes = value(i, "--notes");
    else if (a == "--base-url") cmd.release.base_url = value(i, "--base-url");
    else if (a.rfind("--", 0) == 0) throw SettingsError("неизвестный параметр " + a + " (см. --help)");
    else positional.push_back(a);
  }
  if (cmd.kind == Command::Help || cmd.kind == Command::Version) return cmd;
  if (!config_path.empty()) load_settings_file(config_path, cmd.settings);
  if (!listen.empty()) parse_listen(listen, cmd.settings);
  if (open_binding) cmd.settings.open_binding = true;
  if (cmd.settings.tls_cert.empty() != cmd.settings.tls_key.empty())
    throw SettingsError("--tls-cert и --tls-key задаются вместе");

  if (positional.empty()) return cmd;
  const std::string& verb = positional[0];
  cmd.args.assign(positional.begin() + 1, positional.end());
  if (verb == "approve" && cmd.args.size() == 1) cmd.kind = Command::Approve;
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
  Store store(s.database_path());
  Context ctx(s, store);
  ctx.catalog = std::move(catalog);
  if (s.smtp) ctx.mailer = std::make_unique<SmtpMailer>(*s.smtp);

  return serve_http(ctx);
}

int approve(Command& cmd) {
  auto email = cmd.args[0];
  for (char& c : email)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  Store store(cmd.settings.database_path());
  auto ids = store.approve_pending(email, now_ms());
  if (ids.empty()) {
    std::fprintf(stderr, "Для %s нет ожидающих привязок\n", email.c_str());
    return 1;
  }
  for (const auto& id : ids) std::printf("Подтверждено устройство %s для %s\n", id.c_str(), email.c_str());
  std::printf("Устройство получит ключ, когда снова нажмёт «Привязать» (в течение часа).\n");
  return 0;
}

int device_name(Command& cmd) {
  const std::string& id = cmd.args[0];
  const std::string& name = cmd.args[1];
  if (id.empty() || id.size() > 64 || name.empty() || name.size() > 100)
    throw SettingsError("device: ID до 64 знаков, NAME от 1 до 100 знаков");
  make_data_dir(cmd.settings);
  Store store(cmd.settings.database_path());
  store.set_device_name(id, name);
  std::printf("Устройство %s: %s\n", id.c_str(), name.c_str());
  return 0;
}

}  // namespace

int run_command(Command& cmd) {
  switch (cmd.kind) {
    case Command::Help:
      std::printf("%s", help_text().c_str());
      return 0;
    case Command::Version:
      std::printf("kestrune-server %s\n", KESTRUNE_SERVER_VERSION);
      return 0;
    default:
      break;
  }
  init_crypto();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  switch (cmd.kind) {
    case Command::Approve: return approve(cmd);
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
