#include "bridge.h"

#include <stdexcept>

namespace kestrune {

struct Reply::State {
  Sink sink;
  bool used = false;
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Reply::ok(const nlohmann::json& result) const {
  if (state_->used) return;
  state_->used = true;
  state_->sink(true, result.dump());
}

void Reply::fail(const std::string& error) const {
  if (state_->used) return;
  state_->used = true;
  state_->sink(false, error);
}

std::string string_arg(const nlohmann::json& args, const char* name) {
  if (!args.is_object() || !args.contains(name) || !args[name].is_string()) {
    throw std::invalid_argument(std::string("нужен текстовый аргумент «") + name + "»");
  }
  return args[name].get<std::string>();
}

void Bridge::add(const std::string& service, const std::string& op, Handler handler) {
  handlers_[service + "." + op] = std::move(handler);
}

void Bridge::dispatch(const std::string& message, const Reply& reply) const {
  nlohmann::json msg;
  try {
    msg = nlohmann::json::parse(message);
  } catch (const std::exception&) {
    reply.fail("Сообщение хосту не разобрано");
    return;
  }
  if (!msg.is_object() || !msg.contains("service") || !msg["service"].is_string() || !msg.contains("op") ||
      !msg["op"].is_string()) {
    reply.fail("Сообщение хосту без службы или операции");
    return;
  }
  const std::string key = msg["service"].get<std::string>() + "." + msg["op"].get<std::string>();
  auto it = handlers_.find(key);
  if (it == handlers_.end()) {
    reply.fail("Операция не разрешена: " + key);
    return;
  }
  const nlohmann::json args = msg.contains("args") ? msg["args"] : nlohmann::json::object();
  try {
    it->second(args, reply);
  } catch (const std::exception& e) {
    reply.fail(e.what());
  }
}

void Commands::add(const std::string& name, Handler handler) { handlers_[name] = std::move(handler); }

void Commands::invoke(const std::string& name, const nlohmann::json& args, const Reply& reply) const {
  auto it = handlers_.find(name);
  if (it == handlers_.end()) {
    reply.fail("Неизвестная команда: " + name);
    return;
  }
  try {
    it->second(args.is_object() ? args : nlohmann::json::object(), reply);
  } catch (const std::exception& e) {
    reply.fail(e.what());
  }
}

void Commands::install_into(Bridge& bridge) const {
  bridge.add("core", "invoke", [this](const nlohmann::json& args, const Reply& reply) {
    const std::string name = string_arg(args, "cmd");
    invoke(name, args.contains("args") ? args["args"] : nlohmann::json::object(), reply);
  });
}

}  // namespace kestrune
