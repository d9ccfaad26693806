// The address a request is charged to: the peer, or behind a trusted reverse proxy (nginx on
// loopback) the client that proxy names in X-Forwarded-For; anyone else is taken as the client
// itself, whatever it sends.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

namespace kestrune::server {

// The rightmost entry of `forwarded_for` (a comma-separated list) that is not itself a trusted
// proxy, when `peer` is one and that entry reads as an IPv4 or IPv6 address; otherwise `peer`.
// Entries the client wrote itself (left of the proxies') are never believed.
std::string client_address(const std::vector<std::string>& trusted_proxies, const std::string& peer,
                           const std::string& forwarded_for);

// The same for a request: every X-Forwarded-For header it carries, in order.
std::string client_address(const std::vector<std::string>& trusted_proxies, const httplib::Request& req);

}  // namespace kestrune::server
