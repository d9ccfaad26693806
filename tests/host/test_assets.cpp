/*
 * Checks the MIME type chosen for a key, the Brotli round trip, and the lookup of packed entries
 * in a table. The fixture packs a small page and keeps half of the packed bytes as a damaged
 * second entry. Its tests turn a request path into a key with asset_key_for_path() and pass that
 * key to load_asset(), which unpacks the entry or gives nothing.
 */
#include <gtest/gtest.h>

#include "assets.h"

using namespace kestrune;

TEST(Assets, MimeTypeFollowsTheExtension) {
  struct Case {
    const char* key;
    const char* mime;
  };
  // The last extension alone decides: /archive.js.gz does not get the type of .js.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},  {"/leaflet.js", "text/javascript; charset=utf-8"},
      {"/leaflet.css", "text/css; charset=utf-8"},  {"/sql-wasm.wasm", "application/wasm"},
      {"/images/layers.png", "image/png"},          {"/config.json", "application/json; charset=utf-8"},
      {"/noextension", "application/octet-stream"}, {"/archive.js.gz", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(mime_for(c.key), c.mime) << c.key;
}

TEST(Assets, BrotliRoundTripKeepsEveryByte) {
  std::string input;
  for (int i = 0; i < 200000; ++i) input.push_back(static_cast<char>((i * 7919) % 251));
  // The length is given because the literal starts with a NUL, which would otherwise end it at
  // once.
  input += std::string("\0\xff\x80 кириллица", 20);
  std::string packed = brotli_compress(input);
  EXPECT_LT(packed.size(), input.size());
  EXPECT_EQ(brotli_decompress(reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), input.size()),
            input);
  std::string empty = brotli_compress("");
  EXPECT_EQ(brotli_decompress(reinterpret_cast<const unsigned char*>(empty.data()), empty.size(), 0), "")
      << "an empty file is a valid entry";
}

class AssetTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    html_ = brotli_compress("<!DOCTYPE html><title>x</title>");
    // The entry points into html_, so that string must stay alive and unchanged while the table is
    // used; 31 is the unpacked length of the page.
    entries_[0] = {"/index.html", reinterpret_cast<const unsigned char*>(html_.data()), html_.size(), 31};
    damaged_ = html_.substr(0, html_.size() / 2);
    entries_[1] = {"/broken.js", reinterpret_cast<const unsigned char*>(damaged_.data()), damaged_.size(), 31};
    table_ = {entries_, 2};
  }
  std::string html_, damaged_;
  AssetEntry entries_[2];
  AssetTable table_{};
};

TEST_F(AssetTableTest, ServesAKnownKeyWithItsType) {
  auto asset = load_asset(table_, *asset_key_for_path("/"));
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->bytes, "<!DOCTYPE html><title>x</title>");
  EXPECT_EQ(asset->mime, "text/html; charset=utf-8");
  // The query and the fragment are not part of the key.
  EXPECT_TRUE(load_asset(table_, *asset_key_for_path("/index.html?v=2#top")));
}

TEST_F(AssetTableTest, RefusesEveryKeyNotInTheTable) {
  // Each path yields a key, and the lookup must take it as it stands: folding case or resolving
  // /./ would find /index.html.
  for (const char* path : {"/missing.js", "/../index.html", "/./index.html", "//index.html", "/index.html/",
                           "/INDEX.HTML", "/%2e%2e/etc/passwd", "/etc/passwd"}) {
    auto key = asset_key_for_path(path);
    ASSERT_TRUE(key) << path;
    EXPECT_FALSE(load_asset(table_, *key)) << path;
  }
  EXPECT_FALSE(asset_key_for_path("index.html")) << "a key always starts with /";
}

TEST_F(AssetTableTest, DamagedEntryIsAnErrorNotGarbage) {
  EXPECT_THROW(load_asset(table_, "/broken.js"), std::runtime_error);
}
