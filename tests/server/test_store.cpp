#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <atomic>
#include <thread>

#include "rate_limit.h"
#include "sqlite_store.h"
#include "store_backends.h"

using namespace kestrune::server;
using kestrune::server::testing::OnEachBackend;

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
  // The text belongs to the statement, so it is copied before sqlite3_finalize frees it.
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

class StoreOn : public OnEachBackend {};
ON_EACH_BACKEND(StoreOn);

TEST_P(StoreOn, DeviceKeysAreOnePerDeviceAndAccount) {
  auto store = open();
  Store& s = *store;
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

TEST_P(StoreOn, PendingBindingIsConfirmedByTokenOrApprovalAndThenBecomesAKey) {
  auto store = open();
  Store& s = *store;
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

TEST_P(StoreOn, LatePositionsAreIgnoredAndNewDevicesStopAtTheLimit) {
  auto store = open();
  Store& s = *store;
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

TEST_P(StoreOn, TilesKeepTheirBytes) {
  auto store = open();
  Store& s = *store;
  std::string png("\x89PNG\0\0\r\n", 8);
  s.put_tile("wiki", 3, 1, 2, {png, "image/png", 77});
  auto t = s.tile("wiki", 3, 1, 2);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->data, png);
  EXPECT_EQ(t->fetched_ms, 77);
  EXPECT_FALSE(s.tile("wiki", 3, 2, 1));
}

TEST_P(StoreOn, TwoProcessesPushingOnTheSameBaseNeverBothWin) {
  auto one = open(), two = open();  // as two server processes on one database
  const int rounds = 20;
  int64_t base = 0;
  for (int round = 0; round < rounds; ++round) {
    PushResult a, b;
    std::thread first([&] { a = one->push_parts("a@b.ru", {{"waypoints", "[1]"}}, base, "desktop", round); });
    std::thread second([&] { b = two->push_parts("a@b.ru", {{"tracks", "[2]"}}, base, "android", round); });
    first.join();
    second.join();
    ASSERT_NE(a.stored, b.stored) << "round " << round;
    EXPECT_EQ(a.revision, base + 1);
    EXPECT_EQ(b.revision, base + 1);
    base += 1;
  }
  auto doc = two->document("a@b.ru");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->revision, rounds);
  EXPECT_EQ(one->document("a@b.ru")->body, doc->body);
}

TEST_P(StoreOn, ChangesOfAnotherProcessMoveTheChangeMark) {
  auto mine = open(), other = open();
  int64_t before = mine->change_mark();
  EXPECT_EQ(mine->change_mark(), before);  // reading moves nothing
  other->put_position({"p1", 55, 37, {}, {}, {}, 1000}, 10);
  int64_t after_report = mine->change_mark();
  EXPECT_NE(after_report, before);
  ASSERT_EQ(mine->live_devices().size(), 1u);
  other->set_device_name("p1", "Экипаж 3");
  EXPECT_NE(mine->change_mark(), after_report);
  EXPECT_EQ(mine->live_devices()[0].name, "Экипаж 3");
}

TEST_P(StoreOn, AConfirmedBindingIsPickedUpOnceAcrossProcesses) {
  auto one = open(), two = open();
  one->put_pending("a@b.ru", "d1", "android", "tok", 1000, "pickup");
  ASSERT_EQ(two->confirm_pending_token("tok", 2000, 60000), "a@b.ru");
  EXPECT_EQ(one->pending("a@b.ru", "d1")->pickup_hash, "pickup");
  one->complete_pending("a@b.ru", "d1", "key1", 3000);
  EXPECT_THROW(two->complete_pending("a@b.ru", "d1", "key2", 3001), StoreError);  // already taken
  ASSERT_EQ(two->device_keys("a@b.ru").size(), 1u);
  EXPECT_EQ(two->device_keys("a@b.ru")[0].key_hash, "key1");
}

TEST_P(StoreOn, TextsAndBytesComeBackAsTheyWent) {
  auto s = open();
  const std::string odd = "кавычки \" \\ {a,b} NULL '; DROP TABLE accounts; --";
  std::string bytes("\0\x01\xff\\x00", 6);
  s->set_device_key(odd, odd, "desktop", bytes, 1, odd);
  ASSERT_EQ(s->device_keys(odd).size(), 1u);
  EXPECT_EQ(s->device_keys(odd)[0].device_id, odd);
  EXPECT_EQ(s->device_keys(odd)[0].key_hash, bytes);
  EXPECT_EQ(s->account_devices(odd)[0].client_addr, odd);
  // A batch of several devices whose ids need quoting in an array, one of them twice.
  EXPECT_EQ(s->put_positions(
                {{odd, 1.25, -2.5, 0.1, {}, 99, 10}, {"a,b", 3, 4, {}, 5, {}, 10}, {odd, 7, 8, {}, {}, {}, 11}}, 10),
            (std::vector<bool>{true, true, true}));
  auto list = s->live_devices();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].position.id, "a,b");
  EXPECT_EQ(list[0].position.altitude, 5);
  EXPECT_EQ(list[1].position.id, odd);
  EXPECT_EQ(list[1].position.lat, 7);
  EXPECT_EQ(list[1].position.fix_ms, 11);
  EXPECT_FALSE(list[1].position.battery);
}

// Two processes' limiters of the same name: with PostgreSQL they share the buckets, with
// SQLite each process counts its own.
TEST_P(StoreOn, RateLimitsCountAcrossProcessesOnPostgres) {
  auto one = open(), two = open();
  RateLimiter a(3, 60000, one.get(), "sync"), b(3, 60000, two.get(), "sync");
  int allowed = 0;
  for (int i = 0; i < 4; ++i) allowed += a.allow("a@b.ru", 1000);
  for (int i = 0; i < 4; ++i) allowed += b.allow("a@b.ru", 1000);
  EXPECT_EQ(allowed, postgres() ? 3 : 6);
  int retry = 0;
  EXPECT_TRUE(b.exhausted("a@b.ru", 1000, &retry));
  EXPECT_EQ(retry, 20);  // one request back every 20 s
  EXPECT_FALSE(b.exhausted("a@b.ru", 21000));
  EXPECT_TRUE(b.allow("a@b.ru", 21000));
  EXPECT_FALSE(b.allow("a@b.ru", 21000));
  EXPECT_TRUE(a.allow("other@b.ru", 21000));  // another key has a bucket of its own
}

TEST_P(StoreOn, ProcessesStartingTogetherMakeTheSchemaOnceAndANewerOneIsRefused) {
  std::vector<std::thread> starting;
  std::atomic<int> opened{0};
  for (int i = 0; i < 4; ++i)
    starting.emplace_back([&] {
      auto s = open();  // each on a fresh database at once: one makes the tables, the others find them
      s->set_device_name("p" + std::to_string(opened++), "Экипаж");
    });
  for (auto& t : starting) t.join();
  EXPECT_EQ(opened.load(), 4);
  if (postgres()) {
    PgConnection(database).exec("INSERT INTO schema_version(version) VALUES(99)");
  } else {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  try {
    open();
    ADD_FAILURE() << "a database of a newer schema was opened";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("более новой версией"), std::string::npos) << e.what();
  }
}
