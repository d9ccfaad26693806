#include "tile_fetch.h"

namespace kestrune {

HttpAnswer fetch_tile(const std::string& url) {
  HttpOptions options;
  options.any_web_url = true;
  options.timeout_s = kTileTimeoutSeconds;
  options.reuse_connections = true;  // a download asks the same few servers thousands of times
  options.user_agent = "Kestrune-Desktop";
  options.unreachable = "Тайл не получен";
  return http_fetch(url, options, kTileMaxBytes);
}

}  // namespace kestrune
