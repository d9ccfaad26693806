/*
 * Tests the tile proxy's caching, error mapping, input checks and merging of concurrent fetches
 * without touching the network. Each test builds a Fixture, a fake Upstream and a proxy over them,
 * then sends paths through get(), which matches the route itself and calls the handler directly.
 * Tests steer results by changing the fake's answer and moving the fixture's clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "support.h"
#include "tile_proxy.h"

using namespace kestrune::server;
using namespace kestrune::server::testing;

namespace {

const std::regex kRoute(R"(/tiles/([A-Za-z0-9_-]{1,64})/(\d{1,2})/(\d{1,8})/(\d{1,8})(?:\.(?:png|jpg|jpeg|webp))?)");

// The fetcher captures this, so an Upstream must be declared before the proxy that uses it and
// outlive it. Changing answer affects the next fetch.
struct Upstream {
  std::atomic<int> calls{0};
  FetchResult answer{200, "PNGDATA", "image/png", ""};
  std::string last_url;
  int delay_ms = 0;
  Fetcher fetcher() {
    return [this](const std::string& url, int64_t) {
      ++calls;
      last_url = url;
      if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      return answer;
    };
  }
};

Settings tile_settings() {
  Settings s;
  s.tile_upstreams["wiki"] = "http://127.0.0.1:1/t/{z}/{x}/{y}.png?tms={-y}";
  s.tile_max_age_seconds = 60;
  return s;
}

httplib::Response get(TileProxy& proxy, const std::string& path) {
  // The match results keep iterators into this string, so it must outlive the request; one copy
  // per thread keeps parallel callers apart.
  static thread_local std::string held;
  held = path;
  httplib::Request req = request("GET", held);
  httplib::Response res;
  if (!std::regex_match(held, req.matches, kRoute)) {
    res.status = 404;
    return res;
  }
  proxy.handle(req, res);
  return res;
}

}  // namespace

TEST(TileProxy, FetchesOnceThenServesFromTheCacheUntilTheAgeLimit) {
  Fixture f(tile_settings());
  Upstream up;
  TileProxy proxy(f.ctx, up.fetcher(), ":memory:");
  auto first = get(proxy, "/tiles/wiki/3/1/2");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "PNGDATA");
  EXPECT_EQ(first.get_header_value("X-Cache"), "MISS");
  // The {-y} row counts from the opposite edge: at zoom 3, 2^3 - 1 - 2 = 5.
  EXPECT_EQ(up.last_url, "http://127.0.0.1:1/t/3/1/2.png?tms=5");
  auto second = get(proxy, "/tiles/wiki/3/1/2.png");
  EXPECT_EQ(second.get_header_value("X-Cache"), "HIT");
  EXPECT_EQ(second.get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(up.calls, 1);
  // The clock is in milliseconds, so this is one second past the 60-second limit.
  f.now += 61'000;
  up.answer.body = "NEWER";
  EXPECT_EQ(get(proxy, "/tiles/wiki/3/1/2").body, "NEWER");
  EXPECT_EQ(up.calls, 2);
}

TEST(TileProxy, UpstreamFaultsServeAStaleTileOrAnError) {
  Fixture f(tile_settings());
  Upstream up;
  TileProxy proxy(f.ctx, up.fetcher(), ":memory:");
  get(proxy, "/tiles/wiki/3/1/2");
  f.now += 61'000;
  up.answer = {0, "", "", "timeout"};
  auto stale = get(proxy, "/tiles/wiki/3/1/2");
  EXPECT_EQ(stale.status, 200);
  EXPECT_EQ(stale.get_header_value("X-Cache"), "STALE");
  // This tile was never cached, so there is no stale copy to fall back on.
  EXPECT_EQ(get(proxy, "/tiles/wiki/3/1/3").status, 502);
  up.answer = {404, "", "text/html", ""};
  EXPECT_EQ(get(proxy, "/tiles/wiki/3/1/4").status, 404);
  up.answer = {200, "<html>", "text/html", ""};  // an error page is not a tile
  EXPECT_EQ(get(proxy, "/tiles/wiki/3/1/5").status, 502);
  EXPECT_FALSE(proxy.cache().get({"wiki", 3, 1, 5}, f.now));
}

TEST(TileProxy, UnknownLayersAndImpossibleTilesAreRefused) {
  Fixture f(tile_settings());
  Upstream up;
  TileProxy proxy(f.ctx, up.fetcher(), ":memory:");
  EXPECT_EQ(get(proxy, "/tiles/other/3/1/2").status, 404);
  // Zoom 3 has columns 0 to 7, so 8 is out of range.
  EXPECT_EQ(get(proxy, "/tiles/wiki/3/8/2").status, 400);
  EXPECT_EQ(get(proxy, "/tiles/wiki/25/1/2").status, 400);
  // Dots fail the route pattern, so this 404 comes from get(), not the proxy.
  EXPECT_EQ(get(proxy, "/tiles/../3/1/2").status, 404);
  EXPECT_EQ(up.calls, 0);
}

TEST(TileProxy, SimultaneousRequestsForOneTileMakeOneFetch) {
  Fixture f(tile_settings());
  Upstream up;
  // Holds the first fetch open long enough for the other threads to arrive while it is running.
  up.delay_ms = 200;
  TileProxy proxy(f.ctx, up.fetcher(), ":memory:");
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (get(proxy, "/tiles/wiki/5/3/4").status == 200) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 8);
  EXPECT_EQ(up.calls, 1);
}
