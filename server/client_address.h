// The address a request is charged to: the peer, or behind a trusted reverse proxy the
// client that proxy names in X-Forwarded-For.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

namespace kestrune::server {

// The rightmost X-Forwarded-For entry not itself a trusted proxy, when the peer is one;
// otherwise the peer. Entries added by the client itself (left of the proxies') are never
// believed.
std::string client_address(const std::vector<std::string>& trusted_proxies, const httplib::Request& req);

}  // namespace kestrune::server
