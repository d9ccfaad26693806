/*
 * Checks how requests turn into metrics: paths and methods shrink to a fixed set of labels, and
 * observe() feeds counters and latency buckets that render() prints as text.
 */
#include <gtest/gtest.h>

#include "metrics.h"

using namespace kestrune::server;

// Labels come from a fixed set whatever the client sends, so a scraper's series stay few.
TEST(Metrics, PathsAndMethodsBecomeFixedLabels) {
  // Tile and release names collapse into one pattern each, while latest.json keeps its own label.
  // A path that climbs out, goes on too long or is unknown becomes "other".
  struct Case {
    const char* path;
    const char* route;
  } routes[] = {{"/", "/"},
                {"/api/sync/push", "/api/sync/push"},
                {"/api/live2/devices", "/api/live2/devices"},
                {"/tiles/topo/12/2476/1280.png", "/tiles/{name}/{z}/{x}/{y}"},
                {"/releases/Kestrune-0.9.0-x86_64.AppImage", "/releases/{file}"},
                {"/releases/latest.json", "/releases/latest.json"},
                {"/releases/../etc/passwd", "other"},
                {"/api/sync/push/extra", "other"},
                {"/wp-login.php", "other"},
                {"", "other"}};
  for (const auto& c : routes) EXPECT_EQ(route_label(c.path), c.route) << c.path;
  for (const char* m : {"GET", "POST", "OPTIONS"}) EXPECT_EQ(method_label(m), m);
  // Methods are compared by case, and a quote never gets into a label.
  for (const char* m : {"PATCH", "get", "G\"ET", ""}) EXPECT_EQ(method_label(m), "other") << m;
}

TEST(Metrics, LatencyBucketsAreCumulativeAndPushesCountOnlyStoredOnes) {
  Metrics m;
  // Durations go in as milliseconds and come out in seconds.
  m.observe("GET", "/api/live2/devices", 200, 0.5, 0);    // first bucket
  m.observe("GET", "/api/live2/devices", 200, 30, 0);     // 0.05
  m.observe("GET", "/api/live2/devices", 200, 60000, 0);  // past the last bound
  m.observe("POST", "/api/sync/push", 200, 5, 5000);
  m.observe("POST", "/api/sync/push", 413, 1, 90000000);
  std::string text = m.render();
  const std::string labels = "route=\"/api/live2/devices\",method=\"GET\"";
  // Each bucket counts what is at or below its bound: 0.5 ms is in all of them, 30 ms joins from
  // 0.05, and 60 s appears in +Inf alone, hence 1, 1, 2, 2, 3.
  for (const auto& [le, n] :
       std::vector<std::pair<std::string, int>>{{"0.001", 1}, {"0.025", 1}, {"0.05", 2}, {"10", 2}, {"+Inf", 3}})
    EXPECT_NE(text.find("kestrune_http_request_duration_seconds_bucket{" + labels + ",le=\"" + le + "\"} " +
                        std::to_string(n) + "\n"),
              std::string::npos)
        << le << "\n"
        << text;
  // The push answered 413 adds neither to the pushes nor to their bytes, but does count as a
  // request.
  EXPECT_NE(text.find("kestrune_sync_pushes_total 1\n"), std::string::npos);
  EXPECT_NE(text.find("kestrune_sync_push_bytes_total 5000\n"), std::string::npos);
  EXPECT_NE(text.find("kestrune_http_requests_total{route=\"/api/sync/push\",method=\"POST\",code=\"413\"} 1\n"),
            std::string::npos);
}
