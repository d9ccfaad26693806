/*
 * Counts answered requests and writes the totals in the Prometheus text format. observe reduces
 * the path and method to fixed labels, so the paths clients ask for cannot add endless series, and
 * then updates the counters. render turns the same counters into text, and mutex_ guards them in
 * both.
 */
#include "metrics.h"

#include <cstdio>

namespace kestrune::server {

namespace {

// The paths of install_routes (routes.cpp); patterns name their variable parts.
constexpr const char* kFixedRoutes[] = {
    "/",
    "/api/email/register",
    "/api/email/confirm",
    "/api/sync/pull",
    "/api/sync/push",
    "/api/live2/devices",
    "/api/live2/report",
    "/api/tiles-catalog.json",
    "/releases/latest.json",
};

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Up to nine significant digits without trailing zeros, so 0.25 is written as "0.25".
std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

}  // namespace

// Exact paths go first, so "/releases/latest.json" keeps its own label instead of
// "/releases/{file}". The ".." test must precede the prefixes, or "/tiles/../x" would be counted
// as a tile.
std::string route_label(const std::string& path) {
  for (const char* r : kFixedRoutes)
    if (path == r) return r;
  if (path.find("..") != std::string::npos) return "other";
  if (starts_with(path, "/tiles/")) return "/tiles/{name}/{z}/{x}/{y}";
  if (starts_with(path, "/releases/")) return "/releases/{file}";
  return "other";
}

// Methods are sent by clients, so an unlisted one falls under "other" rather than starting a
// series of its own.
std::string method_label(const std::string& method) {
  for (const char* m : {"GET", "POST", "OPTIONS", "HEAD", "PUT", "DELETE"})
    if (method == m) return m;
  return "other";
}

void Metrics::observe(const std::string& method, const std::string& path, int status, double elapsed_ms,
                      uint64_t body_bytes) {
  std::string route = route_label(path);
  std::string verb = method_label(method);
  double seconds = elapsed_ms / 1000.0;
  // Ends at the first bound that is not below the time; a time equal to a bound belongs to it, as
  // "le" means. Past the last bound the index equals the size, and the request shows only in the
  // count. The bounds must ascend.
  size_t bucket = 0;
  while (bucket < kBuckets.size() && seconds > kBuckets[bucket]) ++bucket;
  // Only a POST answered with 200 counts as a stored push.
  bool push = route == "/api/sync/push" && verb == "POST" && status == 200;

  // Labels and bucket are worked out before this, so the lock is held just for the updates.
  std::lock_guard<std::mutex> lock(mutex_);
  ++requests_[{route, verb, status}];
  Latency& l = latency_[{route, verb}];
  if (bucket < kBuckets.size()) ++l.buckets[bucket];
  ++l.count;
  l.sum_seconds += seconds;
  if (push) {
    ++pushes_;
    push_bytes_ += body_bytes;
  }
}

std::string Metrics::render() const {
  // Held for the whole text, so all the figures belong to one moment.
  std::lock_guard<std::mutex> lock(mutex_);
  // Labels are fixed texts (route_label, method_label, numbers): nothing needs escaping.
  std::string out =
      "# HELP kestrune_http_requests_total Requests answered by the public listener.\n"
      "# TYPE kestrune_http_requests_total counter\n";
  for (const auto& [key, n] : requests_) {
    const auto& [route, method, status] = key;
    out += "kestrune_http_requests_total{route=\"" + route + "\",method=\"" + method + "\",code=\"" +
           std::to_string(status) + "\"} " + std::to_string(n) + "\n";
  }
  out +=
      "# HELP kestrune_http_request_duration_seconds Time from routing to the answer.\n"
      "# TYPE kestrune_http_request_duration_seconds histogram\n";
  for (const auto& [key, l] : latency_) {
    std::string labels = "route=\"" + key.first + "\",method=\"" + key.second + "\"";
    // observe adds each request to a single bucket, but the format wants running totals: buckets
    // of 2, 3 and 1 are written as 2, 5 and 6.
    uint64_t cumulative = 0;
    for (size_t i = 0; i < kBuckets.size(); ++i) {
      cumulative += l.buckets[i];
      out += "kestrune_http_request_duration_seconds_bucket{" + labels + ",le=\"" + number_text(kBuckets[i]) + "\"} " +
             std::to_string(cumulative) + "\n";
    }
    // The +Inf bucket takes the full count, which includes requests slower than the last bound.
    out +=
        "kestrune_http_request_duration_seconds_bucket{" + labels + ",le=\"+Inf\"} " + std::to_string(l.count) + "\n";
    out += "kestrune_http_request_duration_seconds_sum{" + labels + "} " + number_text(l.sum_seconds) + "\n";
    out += "kestrune_http_request_duration_seconds_count{" + labels + "} " + std::to_string(l.count) + "\n";
  }
  // These two have no labels and are written even at zero, so they are present from the first
  // reading.
  out +=
      "# HELP kestrune_sync_pushes_total Pushed documents stored.\n"
      "# TYPE kestrune_sync_pushes_total counter\n"
      "kestrune_sync_pushes_total " +
      std::to_string(pushes_) +
      "\n"
      "# HELP kestrune_sync_push_bytes_total Bytes of the pushed documents stored.\n"
      "# TYPE kestrune_sync_push_bytes_total counter\n"
      "kestrune_sync_push_bytes_total " +
      std::to_string(push_bytes_) + "\n";
  return out;
}

}  // namespace kestrune::server
