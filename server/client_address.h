// The client's address behind a reverse proxy: a peer listed in trustedProxies (nginx on
// loopback) stands for the client it names in X-Forwarded-For; anyone else is taken as the
// client itself, whatever it sends.
#pragma once

#include <string>
#include <vector>

namespace kestrune::server {

// The last address of `forwarded_for` when `peer` is trusted and that address reads as an
// IPv4 or IPv6 address; otherwise `peer`.
std::string client_address(const std::vector<std::string>& trusted, const std::string& peer,
                           const std::string& forwarded_for);

}  // namespace kestrune::server
