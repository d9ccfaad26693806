/*
 * Streams the JSON text through a SAX handler that keeps only a depth, the current top-level key
 * and the result, so memory does not grow into a tree. Each event reports its kind to value(),
 * which judges it only when it is the first one after a top-level key. A handler that returns
 * false ends the parse, so the first fault found is the one reported. with_source works on the
 * text alone and parses nothing.
 */
#include "state_check.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace kestrune::server {

using nlohmann::json;

namespace {

enum class Kind { Null, Boolean, Integer, Float, String, Object, Array };

struct Rule {
  const char* key;
  const char* what;
  bool (*ok)(Kind);
};

// Applies only to keys that are present: a missing one passes, and so does a key not listed here.
// For map, settings and activeSetId null is accepted too.
const Rule kRules[] = {
    {"counters", "объектом", [](Kind k) { return k == Kind::Object; }},
    {"map", "объектом", [](Kind k) { return k == Kind::Object || k == Kind::Null; }},
    {"settings", "объектом", [](Kind k) { return k == Kind::Object || k == Kind::Null; }},
    {"waypoints", "списком", [](Kind k) { return k == Kind::Array; }},
    {"waypointSets", "списком", [](Kind k) { return k == Kind::Array; }},
    {"tracks", "списком", [](Kind k) { return k == Kind::Array; }},
    {"routes", "списком", [](Kind k) { return k == Kind::Array; }},
    {"gpxFiles", "списком", [](Kind k) { return k == Kind::Array; }},
    {"activeSetId", "числом",
     [](Kind k) { return k == Kind::Integer || k == Kind::Float || k == Kind::String || k == Kind::Null; }},
};

// Looks only at the top level: its first event must open an object, and each top-level value's
// first event tells its type.
class TopLevel : public nlohmann::json_sax<json> {
 public:
  StateCheck result;
  bool saw_version = false;

  bool null() override { return value(Kind::Null); }
  bool boolean(bool) override { return value(Kind::Boolean); }
  // The kind alone would lose the number, so the test for 1 is made here. The parser sends 1 as
  // unsigned, and 1.0 as a float, which version refuses.
  bool number_integer(number_integer_t v) override { return value(Kind::Integer, v == 1); }
  bool number_unsigned(number_unsigned_t v) override { return value(Kind::Integer, v == 1); }
  bool number_float(number_float_t, const string_t&) override { return value(Kind::Float); }
  bool string(string_t&) override { return value(Kind::String); }
  bool binary(binary_t&) override { return value(Kind::String); }
  bool start_object(std::size_t) override {
    // The kind is judged before the depth grows, while it is still that of the parent. In
    // {"map":{"a":1}} the inner object is checked at depth 1; "a" and its 1 come at depth 2 and
    // are let through.
    bool ok = depth_ == 0 || value(Kind::Object);
    ++depth_;
    return ok;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    bool ok = value(Kind::Array);
    ++depth_;
    return ok;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      key_ = k;
      // Marks that the next event is this key's value; value() clears it.
      pending_ = true;
      if (k == "error" || k == "_source") result.has_server_keys = true;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    if (result.error.empty()) result.error = "Тело запроса не является JSON";
    return false;
  }

 private:
  bool value(Kind kind, bool is_one = false) {
    if (depth_ == 0) return fail("Тело запроса должно быть объектом JSON");
    if (depth_ != 1 || !pending_) return true;
    pending_ = false;
    if (key_ == "version") {
      if (kind != Kind::Integer || !is_one) return fail("Поле «version» должно быть 1");
      saw_version = true;
      return true;
    }
    for (const auto& r : kRules)
      if (key_ == r.key && !r.ok(kind)) return fail(std::string("Поле «") + r.key + "» должно быть " + r.what);
    return true;
  }
  bool fail(const std::string& e) {
    result.error = e;
    return false;
  }
  int depth_ = 0;
  bool pending_ = false;
  std::string key_;
};

}  // namespace

StateCheck check_pushed_state(const std::string& body) {
  TopLevel sax;
  // The return value is not needed, as each failure leaves its text in result.error. The last two
  // arguments refuse text after the object and skip comments.
  json::sax_parse(body, &sax, json::input_format_t::json, true, true);
  if (sax.result.error.empty() && !sax.saw_version) sax.result.error = "Поле «version» должно быть 1";
  return sax.result;
}

// Needs the text of an object. {"version":1} with source "a" becomes {"_source":"a","version":1}.
std::string with_source(const std::string& object_text, const std::string& source) {
  size_t open = object_text.find('{');
  size_t next = object_text.find_first_not_of(" \t\r\n", open + 1);
  std::string head = "{\"_source\":" + json(source).dump();
  // An empty object gets no comma: {} becomes {"_source":"a"}.
  if (next != std::string::npos && object_text[next] == '}') return head + object_text.substr(next);
  return head + "," + object_text.substr(open + 1);
}

}  // namespace kestrune::server
