// Whether a text from a request is UTF-8: ids and addresses are shown in JSON and kept as text by
// PostgreSQL, which refuses anything else.
#pragma once

#include <string>

namespace kestrune::server {

// Whole sequences of one to four bytes only.
bool valid_utf8(const std::string& s);

}  // namespace kestrune::server
