// Request counts and latency histograms by route, kept for /metrics on the admin listener.
// Every answer of the public listener passes through observe(); a scrape renders the totals
// in the Prometheus text format.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace kestrune::server {

// The route a path belongs to, as a fixed label: a path never becomes a label of its own
// (tile and release paths are countless, and unknown paths come from anyone).
std::string route_label(const std::string& path);

// GET, POST, OPTIONS, HEAD, PUT, DELETE, else "other": the method is the client's text.
std::string method_label(const std::string& method);

class Metrics {
 public:
  // Upper bounds of the latency buckets, in seconds.
  static constexpr std::array<double, 13> kBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                      0.25,  0.5,    1,     2.5,  5,     10};

  // One answered request; body_bytes is the request body announced (a push's size).
  void observe(const std::string& method, const std::string& path, int status, double elapsed_ms, uint64_t body_bytes);

  // The request families (counter, histogram, pushes) as Prometheus text.
  std::string render() const;

 private:
  struct Latency {
    std::array<uint64_t, kBuckets.size()> buckets{};  // not cumulative; summed when rendered
    uint64_t count = 0;
    double sum_seconds = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::tuple<std::string, std::string, int>, uint64_t> requests_;  // route, method, status
  std::map<std::pair<std::string, std::string>, Latency> latency_;          // route, method
  uint64_t pushes_ = 0, push_bytes_ = 0;
};

}  // namespace kestrune::server
