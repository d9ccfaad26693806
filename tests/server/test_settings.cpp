#include <gtest/gtest.h>

#include <fstream>

#include "cli.h"
#include "settings.h"

using namespace kestrune::server;

namespace {

Command parse(std::vector<std::string> args) {
  args.insert(args.begin(), "kestrune-server");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return parse_command(static_cast<int>(argv.size()), argv.data());
}

std::string write_config(const std::string& text) {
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
  for (const char* bad : {"9222", "host:", "host:99999", "host:12a"}) EXPECT_THROW(parse_listen(bad, s), SettingsError) << bad;
}

TEST(Settings, FileOverridesDefaultsAndNamesTheWrongKey) {
  Settings s;
  load_settings_file(write_config(R"({"allowedOrigins":["kestrune://app"],"catalogFile":"cat.json",
      "tiles":{"upstreams":{"wikimapia_hybrid":"http://127.0.0.1:1/{z}/{x}/{y}.png"},"maxAgeSeconds":10},
      "live":{"readKey":"r"},"publicUrl":"https://s.example.test/"})"), s);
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
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--tls-cert", "c.pem"}, {"release", "pkg"}, {"approve"}, {"approve", "a@b.ru"}, {"device", "id"}, {"frobnicate"},
           {"--data"}})
    EXPECT_THROW(parse(bad), SettingsError) << bad[0];
}
