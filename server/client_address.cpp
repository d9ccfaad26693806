#include "client_address.h"

#include <algorithm>

namespace kestrune::server {

namespace {

bool reads_as_address(const std::string& text) {
  if (text.empty() || text.size() > 45) return false;
  bool colon = text.find(':') != std::string::npos;
  const char* allowed = colon ? "0123456789abcdefABCDEF:." : "0123456789.";
  return text.find_first_not_of(allowed) == std::string::npos;
}

std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  auto e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

std::string client_address(const std::vector<std::string>& trusted, const std::string& peer,
                           const std::string& forwarded_for) {
  if (forwarded_for.empty() || std::find(trusted.begin(), trusted.end(), peer) == trusted.end()) return peer;
  // Each proxy appends the address it saw: the last one was written by the trusted peer.
  auto comma = forwarded_for.rfind(',');
  std::string last = trimmed(comma == std::string::npos ? forwarded_for : forwarded_for.substr(comma + 1));
  return reads_as_address(last) ? last : peer;
}

}  // namespace kestrune::server
