// Tile proxy: /tiles/<name>/{z}/{x}/{y} fetched from the upstream template of <name> and kept in
// the tile cache for the age limit, so that one uplink serves every navigator. Requests for the
// same missing tile wait for one upstream fetch; a tile upstream does not have is remembered for
// a while, so that asking again does not reach upstream each time.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "context.h"
#include "tile_cache.h"

namespace kestrune::server {

struct FetchResult {
  int status = 0;  // 0: no answer
  std::string body, content_type, error;
};

using Fetcher = std::function<FetchResult(const std::string& url, int64_t max_bytes)>;

// Follows up to 3 redirects, only to the host of `url` (and never from https to http).
FetchResult curl_fetch(const std::string& url, int64_t max_bytes);

// Makes every running and later curl_fetch give up (the server is stopping).
void cancel_tile_fetches();

// The template with {z}, {x}, {y} (and {-y}, the TMS row) filled in.
std::string tile_url(const std::string& tmpl, int z, int64_t x, int64_t y);

class TileProxy {
 public:
  // cache_path: empty for the data folder's tile cache.
  TileProxy(Context& ctx, Fetcher fetch = curl_fetch, const std::string& cache_path = {});
  // matches: name, z, x, y (as the route's groups).
  void handle(const httplib::Request& req, httplib::Response& res);
  TileCache& cache() { return cache_; }

 private:
  bool known_missing(const std::string& key);
  void remember_missing(const std::string& key);

  Context& ctx_;
  Fetcher fetch_;
  TileCache cache_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::set<std::string> in_flight_;
  std::map<std::string, int64_t> missing_until_;  // tile -> time its 404 stops being answered here
};

}  // namespace kestrune::server
