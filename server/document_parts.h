// A state document kept as its top-level parts (one per key, the value as JSON text), so a push
// replaces only the kinds it carries and a pull puts the parts together again, without the
// document ever being built as a JSON tree (a 5 MB state takes some twenty times that as one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::server {

struct DocumentPart {
  std::string key;    // the key as text (JSON escapes decoded)
  std::string value;  // the value's JSON text as it came
};

// The top-level keys of a JSON object text that is known to be valid (check_pushed_state), in
// their order. Throws std::invalid_argument when the text is no object.
std::vector<DocumentPart> split_top_level(const std::string& object_text);

// The object text of the parts, in the given order.
std::string join_parts(const std::vector<DocumentPart>& parts);

// Where a key goes in a document put together again: the wire order of the state document, any
// other key after them.
int part_position(const std::string& key);

// The pull's answer: "_source" and "revision" first, then the stored document's keys.
std::string pull_answer_text(const std::string& object_text, const std::string& source, int64_t revision);

}  // namespace kestrune::server
