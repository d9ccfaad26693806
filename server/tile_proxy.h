// Tile proxy: /tiles/<name>/{z}/{x}/{y} fetched from the upstream template of <name> and kept in
// the store for the age limit, so that one uplink serves every navigator. Requests for the same
// missing tile wait for one upstream fetch.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "context.h"

namespace kestrune::server {

struct FetchResult {
  int status = 0;  // 0: no answer
  std::string body, content_type, error;
};

using Fetcher = std::function<FetchResult(const std::string& url, int64_t max_bytes)>;

FetchResult curl_fetch(const std::string& url, int64_t max_bytes);

// The template with {z}, {x}, {y} (and {-y}, the TMS row) filled in.
std::string tile_url(const std::string& tmpl, int z, int64_t x, int64_t y);

class TileProxy {
 public:
  TileProxy(Context& ctx, Fetcher fetch = curl_fetch) : ctx_(ctx), fetch_(std::move(fetch)) {}
  // matches: name, z, x, y (as the route's groups).
  void handle(const httplib::Request& req, httplib::Response& res);

 private:
  Context& ctx_;
  Fetcher fetch_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::set<std::string> in_flight_;
};

}  // namespace kestrune::server
