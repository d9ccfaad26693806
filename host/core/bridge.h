// The page's calls into the host: one message per call, {service, op, args}, answered
// once with a JSON result or an error text. Handlers may answer later (dialogs, work
// done off the main thread); each call's Reply is used exactly once.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrune {

class Reply {
 public:
  using Sink = std::function<void(bool ok, const std::string& json_or_error)>;
  explicit Reply(Sink sink);
  // For work whose end nobody waits for (a job started on its own, a fire-and-forget launch).
  static Reply ignored();
  void ok(const nlohmann::json& result) const;
  void fail(const std::string& error) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using Handler = std::function<void(const nlohmann::json& args, const Reply& reply)>;

class Bridge {
 public:
  void add(const std::string& service, const std::string& op, Handler handler);
  // Parses and routes one message; every fault (bad JSON, unknown service or op,
  // a handler that throws) becomes a rejection with a readable text.
  void dispatch(const std::string& message, const Reply& reply) const;
  // The page that made the calls is gone (its process ended) and a new one will start:
  // services let go of what it held open, keeping what it had done.
  void on_page_gone(std::function<void()> done);
  void page_gone() const;

 private:
  std::map<std::string, Handler> handlers_;
  std::vector<std::function<void()>> page_gone_;
};

// The host's named commands, reached through service "core", op "invoke".
class Commands {
 public:
  void add(const std::string& name, Handler handler);
  void invoke(const std::string& name, const nlohmann::json& args, const Reply& reply) const;
  void install_into(Bridge& bridge) const;

 private:
  std::map<std::string, Handler> handlers_;
};

// Messages nest no deeper than this; deeper ones are refused before they are parsed (copying,
// comparing or printing a JSON value recurses once per level).
inline constexpr int kMaxMessageDepth = 256;

// Parses one message from the page; a message that is not JSON or nests deeper than
// kMaxMessageDepth gives a discarded value (is_discarded()).
nlohmann::json parse_message_json(const std::string& text);

// JSON text of a value; text that is not valid UTF-8 is replaced, never thrown on.
std::string safe_dump(const nlohmann::json& value);

// Reads a required text argument or throws std::invalid_argument naming it.
std::string string_arg(const nlohmann::json& args, const char* name);

}  // namespace kestrune
