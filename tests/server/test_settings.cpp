#include <gtest/gtest.h>

#include <fstream>

#include "cli.h"
#include "pg_connection.h"
#include "settings.h"

using namespace kestrune::server;

namespace {

Command parse(std::vector<std::string> args) {
  // parse_command gets its arguments as main does, with the program name first.
  args.insert(args.begin(), "kestrune-server");
  std::vector<char*> argv;
  // These pointers lead into args, which must not grow or go away until parse_command returns.
  for (auto& a : args) argv.push_back(a.data());
  return parse_command(static_cast<int>(argv.size()), argv.data());
}

std::string write_config(const std::string& text) {
  // One fixed path is overwritten by each call, so a document must be loaded before the next is
  // written.
  std::string path = "/tmp/kestrune-server-settings-test.json";
  std::ofstream(path) << text;
  return path;
}

}  // namespace

TEST(Settings, ListenAddressForms) {
  Settings s;
  parse_listen("0.0.0.0:9222", s);
  EXPECT_EQ(s.listen_host, "0.0.0.0");
  EXPECT_EQ(s.port, 9222);
  parse_listen("[::1]:0", s);
  EXPECT_EQ(s.listen_host, "::1");
  EXPECT_EQ(s.port, 0);
  for (const char* bad : {"9222", "host:", "host:99999", "host:12a"})
    EXPECT_THROW(parse_listen(bad, s), SettingsError) << bad;
}

TEST(Settings, FileOverridesDefaultsAndNamesTheWrongKey) {
  Settings s;
  load_settings_file(write_config(R"({"allowedOrigins":["kestrune://app"],"catalogFile":"cat.json",
      "tiles":{"upstreams":{"wikimapia_hybrid":"http://127.0.0.1:1/{z}/{x}/{y}.png"},"maxAgeSeconds":10},
      "live":{"readKey":"r"},"publicUrl":"https://s.example.test/","trustedProxies":["127.0.0.1"]})"),
                     s);
  EXPECT_EQ(s.trusted_proxies, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(s.allowed_origins, std::vector<std::string>{"kestrune://app"});
  EXPECT_EQ(s.catalog_file, "/tmp/cat.json");
  EXPECT_EQ(s.tile_upstreams.at("wikimapia_hybrid"), "http://127.0.0.1:1/{z}/{x}/{y}.png");
  EXPECT_EQ(s.tile_max_age_seconds, 10);
  EXPECT_EQ(s.live_read_key, "r");
  EXPECT_EQ(s.public_url, "https://s.example.test");
  struct Case {
    const char* doc;
    const char* key;
  } bad[] = {{R"({"openBinding":"yes"})", "openBinding"},
             {R"({"allowedOrigins":"kestrune://app"})", "allowedOrigins"},
             {R"({"maxDocumentBytes":-1})", "maxDocumentBytes"},
             {R"({"smtp":{"url":"http://x","from":"a@b.ru"}})", "smtp.url"},
             {R"({"tiles":{"upstreams":{"w":"http://x/{z}/{x}"}}})", "tiles.upstreams.w"},
             {R"({"tiles":{"upstreams":{"../w":"http://x/{z}/{x}/{y}"}}})", "tiles.upstreams"},
             {R"({"live":{"maxDevices":"many"}})", "maxDevices"},
             {R"({"trustedProxies":"127.0.0.1"})", "trustedProxies"},
             {R"({"trustedProxies":[""]})", "trustedProxies"},
             {R"({"database":"/var/lib/db.sqlite"})", "database"},
             {R"({"database":"mysql://u@h/db"})", "database"},
             {R"({"databaseConnections":0})", "databaseConnections"},
             {"[1]", "объект"},
             {"{oops", "JSON"}};
  for (const auto& c : bad) {
    Settings t;
    try {
      load_settings_file(write_config(c.doc), t);
      ADD_FAILURE() << c.doc;
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
    }
  }
}

TEST(Settings, CommandLineFormsAndFaults) {
  Command serve = parse({"--data", "/tmp/d", "--listen", "127.0.0.1:0", "--open-binding"});
  EXPECT_EQ(serve.kind, Command::Serve);
  EXPECT_EQ(serve.settings.data_dir, "/tmp/d");
  EXPECT_TRUE(serve.settings.open_binding);
  EXPECT_EQ(parse({"--version"}).kind, Command::Version);
  EXPECT_EQ(parse({"approve", "a@b.ru", "d1"}).kind, Command::Approve);
  EXPECT_EQ(parse({"devices", "a@b.ru"}).kind, Command::Devices);
  EXPECT_EQ(parse({"revoke", "a@b.ru", "d1"}).kind, Command::Revoke);
  Command rel = parse({"release", "pkg.AppImage", "--version", "0.9.0", "--signature", "c2ln"});
  EXPECT_EQ(rel.kind, Command::Release);
  EXPECT_EQ(rel.release.version, "0.9.0");
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{{"--bogus"},
                                                                            {"--tls-cert", "c.pem"},
                                                                            {"release", "pkg"},
                                                                            {"approve"},
                                                                            {"approve", "a@b.ru"},
                                                                            {"device", "id"},
                                                                            {"frobnicate"},
                                                                            {"--data"},
                                                                            {"--database", "db.sqlite"},
                                                                            {"--database"}})
    EXPECT_THROW(parse(bad), SettingsError) << bad[0];
}

TEST(Settings, TheDatabaseFromTheFileOrTheCommandLine) {
  EXPECT_EQ(parse({"--data", "/tmp/d"}).settings.database_location(), "/tmp/d/kestrune-server.sqlite");
  std::string file = write_config(R"({"database":"postgresql://k@db/kestrune","databaseConnections":4})");
  Command from_file = parse({"--config", file});
  EXPECT_EQ(from_file.settings.database_location(), "postgresql://k@db/kestrune");
  EXPECT_EQ(from_file.settings.database_connections, 4);
  // The command line wins, for the operator's commands too.
  Command cli = parse({"devices", "a@b.ru", "--config", file, "--database", "postgres://other@db/k"});
  EXPECT_EQ(cli.kind, Command::Devices);
  EXPECT_EQ(cli.settings.database_location(), "postgres://other@db/k");
}

TEST(Settings, TheDatabasePasswordIsMaskedForTheLog) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"postgresql://kestrune:s3cr%40t@db.example.org:5432/kestrune",
       "postgresql://kestrune:***@db.example.org:5432/kestrune"},
      {"postgres://k:@db/k", "postgres://k:***@db/k"},
      {"postgresql://k:pa@ss@db/k", "postgresql://k:***@db/k"},
      {"postgresql://k@db/k?sslmode=require&password=s3cret&x=1",
       "postgresql://k@db/k?sslmode=require&password=***&x=1"},
      {"postgresql://k@/k?password=s3cret", "postgresql://k@/k?password=***"},
      {"postgresql://db/k?host=/run/postgresql", "postgresql://db/k?host=/run/postgresql"},
  };
  for (const auto& c : cases) EXPECT_EQ(masked_database_url(c.url), c.shown) << c.url;
}

TEST(Settings, AdminAddressFromTheFileAndTheCommandLine) {
  Settings defaults;
  EXPECT_TRUE(defaults.admin_enabled);
  EXPECT_EQ(defaults.admin_host, "127.0.0.1");
  struct Derived {
    int public_port, admin_port;
  } derived[] = {{9222, 9223}, {0, 0}, {65535, 0}};
  for (const auto& d : derived) {
    Settings s;
    s.port = d.public_port;
    EXPECT_EQ(s.admin_port_to_bind(), d.admin_port) << d.public_port;
  }

  Settings s;
  load_settings_file(write_config(R"({"listen":"0.0.0.0:8080","admin":{"listen":"[::1]:9100","minFreeBytes":1024}})"),
                     s);
  EXPECT_EQ(s.listen_host, "0.0.0.0");
  EXPECT_EQ(s.port, 8080);
  EXPECT_EQ(s.admin_host, "::1");
  EXPECT_EQ(s.admin_port_to_bind(), 9100);
  EXPECT_EQ(s.min_free_bytes, 1024);
  load_settings_file(write_config(R"({"admin":{"listen":"off"}})"), s);
  EXPECT_FALSE(s.admin_enabled);

  // The command line wins over the file.
  std::string file = write_config(R"({"listen":"127.0.0.1:7000","admin":{"listen":"off"}})");
  Command cmd = parse({"--config", file, "--listen", "127.0.0.1:7100", "--admin-listen", "127.0.0.1:7200"});
  EXPECT_EQ(cmd.settings.port, 7100);
  EXPECT_TRUE(cmd.settings.admin_enabled);
  EXPECT_EQ(cmd.settings.admin_port_to_bind(), 7200);

  for (const char* doc : {R"({"admin":{"listen":"9100"}})", R"({"admin":{"listen":7}})", R"({"admin":"off"})",
                          R"({"admin":{"minFreeBytes":-1}})", R"({"listen":"host:99999"})"}) {
    Settings t;
    EXPECT_THROW(load_settings_file(write_config(doc), t), SettingsError) << doc;
  }
}
