#include "client_address.h"

#include <algorithm>

namespace kestrune::server {

namespace {

std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool trusted(const std::vector<std::string>& proxies, const std::string& addr) {
  return std::find(proxies.begin(), proxies.end(), addr) != proxies.end();
}

}  // namespace

std::string client_address(const std::vector<std::string>& trusted_proxies, const httplib::Request& req) {
  if (!trusted(trusted_proxies, req.remote_addr)) return req.remote_addr;
  // Every X-Forwarded-For header, in order, as one comma-separated list.
  std::vector<std::string> hops;
  auto range = req.headers.equal_range("X-Forwarded-For");
  for (auto it = range.first; it != range.second; ++it) {
    size_t at = 0;
    const std::string& v = it->second;
    while (at <= v.size()) {
      size_t comma = v.find(',', at);
      if (comma == std::string::npos) comma = v.size();
      hops.push_back(trimmed(v.substr(at, comma - at)));
      at = comma + 1;
    }
  }
  for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
    if (it->empty() || it->size() > 64) break;
    if (!trusted(trusted_proxies, *it)) return *it;
  }
  return req.remote_addr;
}

}  // namespace kestrune::server
