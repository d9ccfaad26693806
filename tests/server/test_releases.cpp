#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "releases.h"
#include "support.h"

using namespace kestrune::server;
using namespace kestrune::server::testing;
using nlohmann::json;

namespace {

std::string temp_dir() {
  // mkdtemp writes the unique name over the X's, so it needs a modifiable array.
  char dir[] = "/tmp/kestrune-releases-XXXXXX";
  return mkdtemp(dir);
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream b;
  b << in.rdbuf();
  return b.str();
}

}  // namespace

TEST(Releases, PublishingCopiesThePackageAndWritesTheManifest) {
  init_crypto();
  std::string dir = temp_dir();
  Settings s;
  s.data_dir = dir + "/data";
  std::ofstream(dir + "/Kestrune-0.9.0-x86_64.AppImage") << "IMAGE";
  // A real key and signature: a release is checked against the maker's public key.
  std::string sign = "cd " + dir +
                     " && minisign -G -W -p maker.pub -s maker.key >/dev/null && "
                     "minisign -S -s maker.key -m Kestrune-0.9.0-x86_64.AppImage -x pkg.minisig "
                     "-t 'timestamp:1\tversion:0.9.0' >/dev/null";
  ASSERT_EQ(std::system(sign.c_str()), 0);
  s.release_public_key = read(dir + "/maker.pub");
  std::string sig = read(dir + "/pkg.minisig");
  ReleaseRequest r{dir + "/Kestrune-0.9.0-x86_64.AppImage", "v0.9.0", dir + "/pkg.minisig", "Новое",
                   "https://upd.example.test/"};
  json m = publish_release(s, r, 1'800'000'000'123);
  EXPECT_EQ(m["version"], "0.9.0");
  EXPECT_EQ(m["notes"], "Новое");
  EXPECT_EQ(m["pub_date"], "2027-01-15T08:00:00Z");
  json entry = m["platforms"][kLinuxX64Platform];
  EXPECT_EQ(entry["url"], "https://upd.example.test/releases/Kestrune-0.9.0-x86_64.AppImage");
  std::string decoded(sig.size() + 8, '\0');
  size_t len = 0;
  std::string b64 = entry["signature"];
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), b64.data(), b64.size(),
                              nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  EXPECT_EQ(decoded.substr(0, len), sig);  // the whole signature file, base64-encoded
  EXPECT_EQ(read(s.releases_path() + "/Kestrune-0.9.0-x86_64.AppImage"), "IMAGE");
  EXPECT_EQ(json::parse(read(s.releases_path() + "/latest.json")), m);

  Fixture f(s);
  httplib::Response res;
  handle_latest(f.ctx, request("GET", "/releases/latest.json"), res);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(body_of(res), m);

  r.signature = "not base64 !";
  EXPECT_THROW(publish_release(s, r, 0), SettingsError);
  r.signature = base64_encode(sig);  // the signature given as its base64 text
  EXPECT_EQ(publish_release(s, r, 0)["platforms"][kLinuxX64Platform]["signature"], r.signature);
  for (const char* v : {"", "1.2.3.4", "latest", "1.x"}) {
    r.version = v;
    EXPECT_THROW(publish_release(s, r, 0), SettingsError) << v;
  }
}

TEST(Releases, NoManifestYetIs404) {
  Settings s;
  s.data_dir = temp_dir();
  Fixture f(s);
  httplib::Response res;
  handle_latest(f.ctx, request("GET", "/releases/latest.json"), res);
  EXPECT_EQ(res.status, 404);
  EXPECT_TRUE(body_of(res)["error"].is_string());
}

TEST(Releases, OnlyPlainFileNamesAreServed) {
  for (const char* ok : {"Kestrune-0.9.0-x86_64.AppImage", "kestrune_0.9.0_amd64.deb", "a+b.tar.gz"})
    EXPECT_TRUE(safe_package_name(ok)) << ok;
  // Two dots in a row are refused even inside a name, and so is their percent-encoded form.
  for (const char* bad : {"..", "../x", "a/b", ".hidden", "a..b", "latest.json.tmp", "", "x\ny", "%2e%2e"})
    EXPECT_FALSE(safe_package_name(bad)) << bad;
}
