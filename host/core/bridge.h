// The page's calls into the host: one message per call, {service, op, args}, answered
// once with a JSON result or an error text. Handlers may answer later (dialogs, work
// done off the main thread); each call's Reply is used exactly once.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kestrune {

class Reply {
 public:
  using Sink = std::function<void(bool ok, const std::string& json_or_error)>;
  explicit Reply(Sink sink);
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

 private:
  std::map<std::string, Handler> handlers_;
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

// Reads a required text argument or throws std::invalid_argument naming it.
std::string string_arg(const nlohmann::json& args, const char* name);

}  // namespace kestrune
