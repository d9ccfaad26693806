#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "position_writer.h"
#include "store_backends.h"

using namespace kestrune::server;

class PositionWriterOn : public kestrune::server::testing::OnEachBackend {};
ON_EACH_BACKEND(PositionWriterOn);

TEST_P(PositionWriterOn, ABatchKeepsTheNewestFixAndTheDeviceLimit) {
  auto opened = open();
  Store& store = *opened;
  store.put_position({"old", 1, 1, {}, {}, {}, 500}, 3);
  std::vector<LivePosition> batch = {
      {"a", 10, 10, {}, {}, {}, 1000}, {"a", 11, 11, {}, {}, {}, 2000},  // a later report of the same device wins
      {"a", 12, 12, {}, {}, {}, 1500},                                   // a late one of an older fix is ignored
      {"old", 2, 2, {}, {}, {}, 400},  {"b", 20, 20, {}, {}, {}, 1000},  // "b" is the third device: the limit
      {"c", 30, 30, {}, {}, {}, 1000},                                   // past it
  };
  EXPECT_EQ(store.put_positions(batch, 3), (std::vector<bool>{true, true, true, true, true, false}));
  std::vector<std::pair<std::string, double>> listed;
  for (const auto& d : store.live_devices()) listed.emplace_back(d.position.id, d.position.lat);
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, double>>{{"a", 11}, {"b", 20}, {"old", 1}}));
}

TEST_P(PositionWriterOn, ReportsFromManyThreadsAreAllWrittenBeforeTheirAnswer) {
  auto opened = open();
  Store& store = *opened;
  std::atomic<int> refused{0};
  {
    PositionWriter writer(store, 150);
    std::vector<std::thread> reporters;
    for (int t = 0; t < 8; ++t)
      reporters.emplace_back([&, t] {
        for (int i = 0; i < 25; ++i) {
          LivePosition p{"dev-" + std::to_string(t * 25 + i), 50, 30, {}, {}, {}, 1000};
          if (!writer.put(p)) {
            ++refused;
            continue;
          }
          bool listed = false;  // answered: already in the database
          for (const auto& d : store.live_devices()) listed = listed || d.position.id == p.id;
          EXPECT_TRUE(listed) << p.id;
        }
      });
    for (auto& r : reporters) r.join();
  }
  EXPECT_EQ(store.live_devices().size(), 150u);
  EXPECT_EQ(refused.load(), 50);
}
