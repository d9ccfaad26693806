#include "sync_handlers.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "client_address.h"
#include "document_parts.h"
#include "http_util.h"
#include "keys.h"
#include "state_check.h"
#include "utf8.h"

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
  if (dot == std::string::npos || dot + 1 >= e.size() || !valid_utf8(e)) return std::nullopt;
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
  res.set_content(pull_answer_text(doc->body, doc->source, doc->revision), "application/json; charset=utf-8");
}

namespace {

void reply_too_large(Context& ctx, httplib::Response& res) {
  reply_error(res, 413,
              "Данные больше " + std::to_string(ctx.settings.max_document_bytes / (1024 * 1024)) +
                  " МБ: сервер их не принимает");
}

const char* kStale = "На сервере есть более новые данные: загрузите их и отправьте снова";

// Keys of the server's own answers, never stored: a pushed "error" would turn every later pull
// into an error answer, and "revision" and "baseRevision" are the server's bookkeeping.
bool is_answer_key(const std::string& key) {
  return key == "_source" || key == "error" || key == "revision" || key == "baseRevision";
}

// `baseRevision` of the push when it carries one: a whole number from 0. Sets `error` when the
// value is of another kind.
std::optional<int64_t> base_revision_of(const std::vector<DocumentPart>& parts, std::string& error) {
  for (const auto& p : parts) {
    if (p.key != "baseRevision") continue;
    json v = json::parse(p.value);
    if (v.is_number_unsigned()) return v.get<int64_t>();
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return v.get<int64_t>();
    error = "Поле «baseRevision» должно быть целым числом не меньше 0";
  }
  return std::nullopt;
}

void store_push(Context& ctx, const std::string& email, const std::string& device_type, const std::string& body,
                httplib::Response& res) {
  if (static_cast<int64_t>(body.size()) > ctx.settings.max_document_bytes) return reply_too_large(ctx, res);
  StateCheck check = check_pushed_state(body);
  if (!check.error.empty()) return reply_error(res, 400, check.error);
  std::vector<DocumentPart> parts = split_top_level(body);
  std::string error;
  auto base = base_revision_of(parts, error);
  if (!error.empty()) return reply_error(res, 400, error);
  parts.erase(std::remove_if(parts.begin(), parts.end(), [](const DocumentPart& p) { return is_answer_key(p.key); }),
              parts.end());
  PushResult done = ctx.store.push_parts(email, parts, base, device_type, ctx.clock());
  if (!done.stored) {
    return reply_json(res, 409, json{{"ok", false}, {"error", kStale}, {"revision", done.revision}});
  }
  reply_json(res, 200, json{{"ok", true}, {"revision", done.revision}});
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
  if (content_length(req) > limit) return reply_too_large(ctx, res);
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
