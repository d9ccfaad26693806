#include "sync_handlers.h"

#include <nlohmann/json.hpp>

#include "client_address.h"
#include "http_util.h"
#include "keys.h"
#include "state_check.h"

namespace kestrune::server {

using nlohmann::json;

namespace {

const char* kBadKey = "Неверный email или ключ синхронизации. Привяжите email заново.";

}  // namespace

std::optional<std::string> normalize_email(const std::string& text) {
  auto b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::nullopt;
  std::string e = text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
  if (e.size() > 254) return std::nullopt;
  auto at = e.find('@');
  if (at == 0 || at == std::string::npos || e.find('@', at + 1) != std::string::npos) return std::nullopt;
  for (char& c : e) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return std::nullopt;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // After the at sign: one or more characters, a dot, one or more characters.
  auto dot = e.find('.', at + 2);
  if (dot == std::string::npos || dot + 1 >= e.size()) return std::nullopt;
  return e;
}

std::optional<std::string> authenticate(Context& ctx, const httplib::Request& req, httplib::Response& res,
                                        std::string* device_type) {
  int64_t now = ctx.clock();
  std::string client = client_address(ctx.settings.trusted_proxies, req);
  int wait = 0;
  // A client that keeps sending wrong keys is stopped; the address's owner is not.
  if (ctx.sync_failure_limit.exhausted(client, now, &wait)) {
    reply_too_many(res, wait);
    return std::nullopt;
  }
  auto refuse = [&] {
    ctx.sync_failure_limit.allow(client, now);
    reply_error(res, 401, kBadKey);
    return std::nullopt;
  };
  auto email = normalize_email(header_text(req, "X-Sync-Email"));
  std::string key = header_text(req, "X-Sync-Key");
  if (!email || key.empty() || key.size() > 256) return refuse();
  // Every stored key is compared, so the time taken says nothing about which one matched.
  bool found = false;
  for (const auto& k : ctx.store.device_keys(*email)) {
    if (secret_matches(k.key_hash, key) && !found) {
      found = true;
      if (device_type) *device_type = k.device_type;
    }
  }
  if (!found) return refuse();
  if (!ctx.sync_limit.allow(*email, now, &wait)) {
    reply_too_many(res, wait);
    return std::nullopt;
  }
  return email;
}

void handle_pull(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  auto email = authenticate(ctx, req, res);
  if (!email) return;
  auto doc = ctx.store.document(*email);
  if (!doc) {
    // An error answer, not an empty document: the page would apply an empty document and
    // clear the user's data at the silent pull of its start-up.
    reply_json(res, 200, json{{"error", "На сервере пока нет данных: сначала отправьте их с одного из устройств"}});
    return;
  }
  res.status = 200;
  res.set_content(with_source(doc->body, doc->source), "application/json; charset=utf-8");
}

namespace {

void reply_too_large(Context& ctx, httplib::Response& res) {
  reply_error(res, 413, "Данные больше " + std::to_string(ctx.settings.max_document_bytes / (1024 * 1024)) +
                            " МБ: сервер их не принимает");
}

void store_push(Context& ctx, const std::string& email, const std::string& device_type, const std::string& body,
                httplib::Response& res) {
  if (static_cast<int64_t>(body.size()) > ctx.settings.max_document_bytes) return reply_too_large(ctx, res);
  StateCheck check = check_pushed_state(body);
  if (!check.error.empty()) return reply_error(res, 400, check.error);
  if (!check.has_server_keys) {
    ctx.store.put_document(email, body, device_type, ctx.clock());
  } else {
    // These two keys belong to the server's answers: a pushed "error" would turn every later
    // pull into an error answer.
    json doc = json::parse(body);
    doc.erase("_source");
    doc.erase("error");
    ctx.store.put_document(email, doc.dump(), device_type, ctx.clock());
  }
  reply_json(res, 200, json{{"ok", true}});
}

}  // namespace

void handle_push(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  std::string device_type;
  auto email = authenticate(ctx, req, res, &device_type);
  if (email) store_push(ctx, *email, device_type, req.body, res);
}

void handle_push_streamed(Context& ctx, const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& read) {
  std::string device_type;
  auto email = authenticate(ctx, req, res, &device_type);
  if (!email) return;
  auto limit = static_cast<size_t>(ctx.settings.max_document_bytes);
  if (content_length(req) > limit)
    return reply_too_large(ctx, res);
  std::string body;
  bool fits = true;
  read([&](const char* data, size_t n) {
    if (body.size() + n > limit) {
      fits = false;
      return false;
    }
    body.append(data, n);
    return true;
  });
  if (!fits) return reply_too_large(ctx, res);
  store_push(ctx, *email, device_type, body, res);
}

}  // namespace kestrune::server
