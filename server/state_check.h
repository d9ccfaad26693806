// Checks a pushed state document without building it in memory: a 5 MB state as a JSON tree
// takes some twenty times its size, and pushes come four at a time.
#pragma once

#include <string>

namespace kestrune::server {

struct StateCheck {
  std::string error;             // empty: the document may be stored
  bool has_server_keys = false;  // it carries "error" or "_source" at the top, which must go
};

// A JSON object with `version` 1 whose known top-level keys have their types.
StateCheck check_pushed_state(const std::string& body);

// The stored object text with "_source" put first.
std::string with_source(const std::string& object_text, const std::string& source);

}  // namespace kestrune::server
