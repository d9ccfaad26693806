// gzip of an answer's body, made once and sent to every client that accepts it.
#pragma once

#include <string>

namespace kestrune::server {

// The gzip form (RFC 1952) of `text`, at zlib's fastest level: the device list is built every
// second, and its JSON shrinks some seven times even so.
std::string gzip_text(const std::string& text);

// True when an Accept-Encoding value takes gzip ("gzip", "x-gzip" or "*", not with q=0).
bool accepts_gzip(const std::string& accept_encoding);

}  // namespace kestrune::server
