/*
 * Tests the cached list of devices and its tag. LiveList gives back the same body until the store
 * or a device's status changes, and etag_matches decides whether a client already holds it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "live_list.h"
#include "store_backends.h"

using namespace kestrune::server;

// Weak tags, lists, spaces around a tag and "*" all match.
TEST(LiveList, IfNoneMatchNamesTheTagInEveryForm) {
  const std::string tag = etag_of("{\"ok\":true}");
  struct Case {
    std::string header;
    bool matches;
  } cases[] = {{tag, true},
               {"W/" + tag, true},
               {"\"a\", " + tag, true},
               {" " + tag + " ", true},
               {"*", true},
               {"", false},
               {"\"a\"", false},
               {tag.substr(1), false},
               {"\"a\",,\"b\"", false},
               {etag_of("{\"ok\":false}"), false}};
  for (const auto& c : cases) EXPECT_EQ(etag_matches(c.header, tag), c.matches) << c.header;
  EXPECT_EQ(etag_of("same"), etag_of("same"));
}

class LiveListOn : public kestrune::server::testing::OnEachBackend {};
ON_EACH_BACKEND(LiveListOn);

TEST_P(LiveListOn, ListsChangesOfThisConnectionAndOfAnother) {
  int64_t now = 1'800'000'000'000;
  auto store = open();
  // The clock is captured by reference, so raising now below is seen by the list.
  LiveList list(*store, [&] { return now; });
  auto empty = list.current();
  EXPECT_EQ(nlohmann::json::parse(empty->text)["devices"].size(), 0u);
  // This compares pointers: the same object, not just an equal text.
  EXPECT_EQ(list.current(), empty);  // nothing changed: the same body, not a new one
  store->put_position({"p1", 55, 37, {}, {}, {}, now}, 10);
  auto one = list.current();
  EXPECT_NE(one->etag, empty->etag);
  EXPECT_EQ(nlohmann::json::parse(one->text)["devices"][0]["status"], "online");
  // This write goes through a second store, so the list cannot learn of it from calls made on its
  // own.
  auto other = open();  // as another process would write
  other->set_device_name("p1", "Экипаж 3");
  EXPECT_EQ(nlohmann::json::parse(list.current()->text)["devices"][0]["name"], "Экипаж 3");
  now += 31'000;  // the clock alone makes the device offline
  EXPECT_EQ(nlohmann::json::parse(list.current()->text)["devices"][0]["status"], "offline");
}
