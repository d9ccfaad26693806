/*
 * Cuts a JSON object text into its top-level keys and raw values with a small scanner, glues parts
 * back into one object, ranks keys for the wire order and puts a revision in front of a stored
 * document. The skip functions take an index and return the one where scanning goes on, so
 * split_top_level walks the text once from left to right. They rely on text already checked as
 * JSON: the exceptions cover broken structure, not every malformed value.
 */
#include "document_parts.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "state_check.h"

namespace kestrune::server {

namespace {

size_t skip_space(const std::string& s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  return i;
}

// The index just past the string that opens at i.
size_t skip_string(const std::string& s, size_t i) {
  for (++i; i < s.size(); ++i) {
    // The character after a backslash is passed over unseen, so an escaped quote does not end the
    // string.
    if (s[i] == '\\') ++i;
    else if (s[i] == '"') return i + 1;
  }
  throw std::invalid_argument("unterminated string");
}

// The index just past the value that starts at i (strings, nesting; the text is valid JSON).
size_t skip_value(const std::string& s, size_t i) {
  // Braces and brackets share one counter, which is enough because valid JSON pairs them
  // correctly.
  int depth = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      // Steps back onto the closing quote, because the loop's ++i moves past it when the string
      // lies inside a nested value.
      i = skip_string(s, i) - 1;
      if (depth == 0) return i + 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // A closing bracket at depth 0 belongs to the enclosing object and ends a bare number or
      // word: for 12} the index of } is returned.
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      return i;
    }
  }
  if (depth != 0) throw std::invalid_argument("unterminated value");
  return i;
}

const char* const kOrder[] = {"version", "counters", "waypoints", "waypointSets", "activeSetId",
                              "tracks",  "routes",   "gpxFiles",  "map",          "settings"};

}  // namespace

std::vector<DocumentPart> split_top_level(const std::string& s) {
  std::vector<DocumentPart> parts;
  size_t i = skip_space(s, 0);
  if (i >= s.size() || s[i] != '{') throw std::invalid_argument("not an object");
  i = skip_space(s, i + 1);
  if (i < s.size() && s[i] == '}') return parts;
  while (i < s.size()) {
    if (s[i] != '"') throw std::invalid_argument("key expected");
    size_t key_end = skip_string(s, i);
    // The parser gets just the key with its quotes, to decode escapes; the value stays raw text.
    std::string key = nlohmann::json::parse(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(key_end))
                          .get<std::string>();
    i = skip_space(s, key_end);
    if (i >= s.size() || s[i] != ':') throw std::invalid_argument("colon expected");
    size_t start = skip_space(s, i + 1);
    size_t end = skip_value(s, start);
    parts.push_back({std::move(key), s.substr(start, end - start)});
    i = skip_space(s, end);
    if (i < s.size() && s[i] == '}') return parts;
    if (i >= s.size() || s[i] != ',') throw std::invalid_argument("comma expected");
    i = skip_space(s, i + 1);
  }
  throw std::invalid_argument("unterminated object");
}

std::string join_parts(const std::vector<DocumentPart>& parts) {
  std::string out = "{";
  for (const auto& p : parts) {
    if (out.size() > 1) out += ',';
    out += nlohmann::json(p.key).dump();
    out += ':';
    out += p.value;
  }
  return out + "}";
}

int part_position(const std::string& key) {
  for (int i = 0; i < static_cast<int>(std::size(kOrder)); ++i)
    if (key == kOrder[i]) return i;
  // Unknown keys all get 10, one past the last known index, so the number sets no order among
  // them.
  return static_cast<int>(std::size(kOrder));
}

std::string pull_answer_text(const std::string& object_text, const std::string& source, int64_t revision) {
  std::string head = "{\"revision\":" + std::to_string(revision);
  size_t open = object_text.find('{');
  size_t next = skip_space(object_text, open + 1);
  // Revision 7 before {"version":3} gives {"revision":7,"version":3}; for {} the comma must be
  // left out, or it would stand right before the closing brace.
  bool empty = next < object_text.size() && object_text[next] == '}';
  return with_source(head + (empty ? "}" : "," + object_text.substr(open + 1)), source);
}

}  // namespace kestrune::server
