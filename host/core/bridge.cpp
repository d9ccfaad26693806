/*
 * Routes the page's messages to registered handlers and carries their answers back.
 * Bridge::dispatch parses the text, joins service and operation into one key and runs the handler
 * found; Commands hangs behind one such key and does a second lookup by command name. Exceptions
 * derived from std::exception end as a failed Reply. Copies of a Reply share one State, so the
 * first answer counts and later ones are dropped.
 */
#include "bridge.h"

#include <glib.h>

#include <stdexcept>

namespace kestrune {
namespace {

// Whether arrays and objects in a JSON text nest deeper than limit (brackets in strings
// do not count).
bool nests_deeper_than(const std::string& text, int limit) {
  // Brackets are counted but not matched by kind, which is left to the parser. "[[1]]" reaches
  // depth 2, so it passes a limit of 2 and exceeds 1.
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::string valid_utf8(const std::string& text) {
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

}  // namespace

nlohmann::json parse_message_json(const std::string& text) {
  if (nests_deeper_than(text, kMaxMessageDepth)) return nlohmann::json(nlohmann::json::value_t::discarded);
  // The false turns parse exceptions off, so bad JSON gives the same discarded value as the depth
  // refusal.
  return nlohmann::json::parse(text, nullptr, false);
}

std::string safe_dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Held by shared_ptr so that a handler can keep a copy of its Reply and answer after dispatch has
// returned. The flag has no lock, so copies must not answer from two threads at once.
struct Reply::State {
  Sink sink;
  bool used = false;
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

Reply Reply::ignored() {
  return Reply([](bool, const std::string&) {});
}

void Reply::ok(const nlohmann::json& result) const {
  if (state_->used) return;
  // Set before the sink runs, so a sink that throws or calls back cannot cause a second answer.
  state_->used = true;
  state_->sink(true, safe_dump(result));
}

void Reply::fail(const std::string& error) const {
  if (state_->used) return;
  state_->used = true;
  state_->sink(false, valid_utf8(error));
}

std::string string_arg(const nlohmann::json& args, const char* name) {
  if (!args.is_object() || !args.contains(name) || !args[name].is_string()) {
    throw std::invalid_argument(std::string("нужен текстовый аргумент «") + name + "»");
  }
  return args[name].get<std::string>();
}

void Bridge::add(const std::string& service, const std::string& op, Handler handler) {
  // Registering the same pair again replaces the earlier handler.
  handlers_[service + "." + op] = std::move(handler);
}

void Bridge::on_page_gone(std::function<void()> done) { page_gone_.push_back(std::move(done)); }

void Bridge::page_gone() const {
  for (const auto& done : page_gone_) done();
}

void Bridge::dispatch(const std::string& message, const Reply& reply) const {
  const nlohmann::json msg = parse_message_json(message);
  if (msg.is_discarded()) {
    reply.fail("Сообщение хосту не разобрано (не JSON или вложено глубже " + std::to_string(kMaxMessageDepth) +
               " уровней)");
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
  static const nlohmann::json no_args = nlohmann::json::object();
  // args refers into msg, which dies when dispatch returns; a handler that answers later must copy
  // what it needs.
  const nlohmann::json& args = msg.contains("args") ? msg["args"] : no_args;
  try {
    it->second(args, reply);
  } catch (const std::exception& e) {
    // Does nothing if the handler had already answered before it threw.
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
    // Null, arrays and other non-objects become an empty object, so handlers can look up names
    // directly.
    it->second(args.is_object() ? args : nlohmann::json::object(), reply);
  } catch (const std::exception& e) {
    reply.fail(e.what());
  }
}

void Commands::install_into(Bridge& bridge) const {
  // The lambda holds this, so the Commands object must outlive the bridge's use of it. Names are
  // looked up per call, so commands added later are found too.
  bridge.add("core", "invoke", [this](const nlohmann::json& args, const Reply& reply) {
    const std::string name = string_arg(args, "cmd");
    invoke(name, args.contains("args") ? args["args"] : nlohmann::json::object(), reply);
  });
}

}  // namespace kestrune
