/*
 * Picks the address a request counts against. The request overload joins the forwarding headers
 * into one list and passes it to the list overload, which walks it from the right and falls back
 * to the peer.
 */
#include "client_address.h"

#include <algorithm>

namespace kestrune::server {

namespace {

bool reads_as_address(const std::string& text) {
  // 45 characters is the longest textual IPv6 form, one with an embedded IPv4 tail.
  if (text.empty() || text.size() > 45) return false;
  bool colon = text.find(':') != std::string::npos;
  const char* allowed = colon ? "0123456789abcdefABCDEF:." : "0123456789.";
  return text.find_first_not_of(allowed) == std::string::npos;
}

std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool trusted(const std::vector<std::string>& proxies, const std::string& addr) {
  // Compares exact text, so another spelling of the same IPv6 address does not match.
  return std::find(proxies.begin(), proxies.end(), addr) != proxies.end();
}

}  // namespace

std::string client_address(const std::vector<std::string>& trusted_proxies, const std::string& peer,
                           const std::string& forwarded_for) {
  if (forwarded_for.empty() || !trusted(trusted_proxies, peer)) return peer;
  // Each proxy appends the address it saw: walk back over our own proxies to the client.
  size_t end = forwarded_for.size();
  for (;;) {
    // Without the zero check, a leading comma would make end - 1 wrap and the search start over
    // from the right.
    size_t comma = end == 0 ? std::string::npos : forwarded_for.rfind(',', end - 1);
    size_t start = comma == std::string::npos ? 0 : comma + 1;
    std::string hop = trimmed(forwarded_for.substr(start, end - start));
    if (!reads_as_address(hop)) return peer;
    if (!trusted(trusted_proxies, hop)) return hop;
    if (comma == std::string::npos) return peer;
    end = comma;
  }
}

std::string client_address(const std::vector<std::string>& trusted_proxies, const httplib::Request& req) {
  std::string joined;
  auto range = req.headers.equal_range("X-Forwarded-For");
  for (auto it = range.first; it != range.second; ++it) joined += (joined.empty() ? "" : ",") + it->second;
  return client_address(trusted_proxies, req.remote_addr, joined);
}

}  // namespace kestrune::server
