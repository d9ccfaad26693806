#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sqlite_store.h"

using namespace kestrune::server;

namespace {

std::string temp_db() {
  char dir[] = "/tmp/kestrune-store-XXXXXX";
  return std::string(mkdtemp(dir)) + "/db.sqlite";
}

std::string journal_mode(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
  sqlite3_step(st);
  std::string mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return mode;
}

}  // namespace

TEST(Store, FileIsWalAndKeepsDataAcrossReopening) {
  std::string path = temp_db();
  {
    SqliteStore s(path);
    s.set_device_key("a@b.ru", "d1", "desktop", std::string("\0\1hash", 6), 10);
    s.put_document("a@b.ru", "{\"version\":1}", "desktop", 11);
  }
  EXPECT_EQ(journal_mode(path), "wal");
  SqliteStore again(path);
  ASSERT_EQ(again.device_keys("a@b.ru").size(), 1u);
  EXPECT_EQ(again.device_keys("a@b.ru")[0].key_hash, std::string("\0\1hash", 6));
  EXPECT_EQ(again.document("a@b.ru")->body, "{\"version\":1}");
}

TEST(Store, DeviceKeysAreOnePerDeviceAndAccount) {
  SqliteStore s(":memory:");
  EXPECT_FALSE(s.has_account("a@b.ru"));
  s.set_device_key("a@b.ru", "d1", "desktop", "h1", 1);
  s.set_device_key("a@b.ru", "d1", "desktop", "h2", 2);  // the same device again: its key is replaced
  s.set_device_key("a@b.ru", "d2", "android", "h3", 3);
  s.set_device_key("c@d.ru", "d1", "desktop", "h4", 4);
  EXPECT_TRUE(s.has_account("a@b.ru"));
  EXPECT_EQ(s.device_count("a@b.ru"), 2);
  auto keys = s.device_keys("a@b.ru");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key_hash == "h2" ? keys[1].key_hash : keys[0].key_hash, "h3");
}

TEST(Store, PendingBindingIsConfirmedByTokenOrApprovalAndThenBecomesAKey) {
  SqliteStore s(":memory:");
  s.set_device_key("a@b.ru", "d1", "desktop", "h1", 0);
  s.put_pending("a@b.ru", "d2", "android", "tok", 1000);
  EXPECT_FALSE(s.pending("a@b.ru", "d2")->confirmed_ms);
  EXPECT_FALSE(s.confirm_pending_token("tok", 1000 + 5000, 4000));  // too old
  EXPECT_FALSE(s.confirm_pending_token("other", 1001, 4000));
  EXPECT_EQ(s.confirm_pending_token("tok", 2000, 4000), "a@b.ru");
  EXPECT_EQ(*s.pending("a@b.ru", "d2")->confirmed_ms, 2000);
  s.complete_pending("a@b.ru", "d2", "h2", 3000);
  EXPECT_FALSE(s.pending("a@b.ru", "d2"));
  EXPECT_EQ(s.device_count("a@b.ru"), 2);

  s.put_pending("a@b.ru", "d3", "desktop", "tok3", 4000);
  EXPECT_THROW(s.complete_pending("a@b.ru", "d3", "h3", 4001), StoreError);  // not confirmed yet
  EXPECT_EQ(s.approve_pending("a@b.ru", 5000), std::vector<std::string>{"d3"});
  EXPECT_TRUE(s.approve_pending("a@b.ru", 5001).empty());

  const int64_t days3 = 3LL * 24 * 3600 * 1000;
  s.put_pending("c@d.ru", "d1", "desktop", "tok4", 6000 + days3);  // old requests are dropped meanwhile
  EXPECT_FALSE(s.pending("a@b.ru", "d3"));
  EXPECT_TRUE(s.pending("c@d.ru", "d1"));
}

TEST(Store, LatePositionsAreIgnoredAndNewDevicesStopAtTheLimit) {
  SqliteStore s(":memory:");
  LivePosition p{"p1", 55.0, 37.0, 10.0, std::nullopt, 80.0, 2000};
  EXPECT_TRUE(s.put_position(p, 2));
  LivePosition late = p;
  late.lat = 1.0;
  late.fix_ms = 1000;
  EXPECT_TRUE(s.put_position(late, 2));
  EXPECT_EQ(s.live_devices()[0].position.lat, 55.0);
  EXPECT_TRUE(s.put_position({"p2", 1, 1, {}, {}, {}, 1}, 2));
  EXPECT_FALSE(s.put_position({"p3", 1, 1, {}, {}, {}, 1}, 2));
  EXPECT_TRUE(s.put_position({"p1", 2, 2, {}, {}, {}, 3000}, 2));  // a known device still reports
  s.set_device_name("p1", "Экипаж 7");
  auto list = s.live_devices();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Экипаж 7");
  EXPECT_FALSE(list[0].position.speed_kmh);
  EXPECT_FALSE(list[1].name);
}

TEST(Store, TilesKeepTheirBytes) {
  SqliteStore s(":memory:");
  std::string png("\x89PNG\0\0\r\n", 8);
  s.put_tile("wiki", 3, 1, 2, {png, "image/png", 77});
  auto t = s.tile("wiki", 3, 1, 2);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->data, png);
  EXPECT_EQ(t->fetched_ms, 77);
  EXPECT_FALSE(s.tile("wiki", 3, 2, 1));
}
