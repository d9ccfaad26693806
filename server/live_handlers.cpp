/*
 * Answers the three live-position requests: a device registers its id for a token, then sends
 * positions with it, and pollers read the list. Registration hands the store only the token's
 * hash, which a later report is checked against. A report passes the access key, the failure
 * limit, parsing, the token and the per-device limit in that order, and only then is a position
 * written. The list comes from the shared LiveList when there is one, otherwise straight from the
 * store.
 */
#include "live_handlers.h"

#include <nlohmann/json.hpp>

#include "client_address.h"
#include "gzip_text.h"
#include "http_util.h"
#include "keys.h"
#include "live_report.h"
#include "position_writer.h"

namespace kestrune::server {

using nlohmann::json;

namespace {

// Constant-time check of an optional access key (?key=).
bool key_allows(const std::string& configured, const httplib::Request& req) {
  // With no key configured the check is off and every request passes.
  if (configured.empty()) return true;
  // secret_matches compares a hash with a plain text, so the configured key is hashed first.
  return secret_matches(hash_secret(configured), req.get_param_value("key"));
}

// A prefix test, so "application/json; charset=utf-8" counts too.
bool is_json(const httplib::Request& req) {
  return req.get_header_value("Content-Type").rfind("application/json", 0) == 0;
}

constexpr int64_t kPruneEveryMs = 3600 * 1000;

// Lets devices go that were not seen for the set number of days, at most once an hour.
void prune_now_and_then(Context& ctx, int64_t now) {
  // Threads that arrive together read the same last time; the exchange lets one of them through,
  // and the others return without pruning.
  int64_t last = ctx.live_pruned_ms.load();
  if (now - last < kPruneEveryMs || !ctx.live_pruned_ms.compare_exchange_strong(last, now)) return;
  // The cast comes first because 30 days are 2,592,000,000 ms, more than a 32-bit int holds.
  ctx.store.prune_live_devices(now - int64_t(ctx.settings.live_prune_days) * 24 * 3600 * 1000);
}

// The report's token: the header, the `token` parameter, or the JSON body's `token`.
std::string report_token(const httplib::Request& req, const json* body) {
  // The first non-empty source wins. A body token that is not a string is passed over, so such a
  // report ends as one without a token.
  std::string t = header_text(req, "X-Device-Token");
  if (t.empty()) t = req.get_param_value("token");
  if (t.empty() && body && body->is_object()) {
    auto it = body->find("token");
    if (it != body->end() && it->is_string()) t = it->get<std::string>();
  }
  return t;
}

const char* kNeedToken =
    "Нужен токен устройства: получите его запросом POST /api/live2/register с deviceId и передавайте в "
    "параметре token";

}  // namespace

// Each refusal returns at once, so a report that fails any check changes no position.
void handle_report(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  if (!key_allows(ctx.settings.live_report_key, req)) return reply_error(res, 401, "Неверный ключ отправки позиций");
  int64_t now = ctx.clock();
  std::string client = client_address(ctx.settings.trusted_proxies, req);
  int wait = 0;
  // A client with too many failed tokens is turned away before its body is parsed or the store is
  // read.
  if (ctx.report_failure_limit.exhausted(client, now, &wait)) return reply_too_many(res, wait);
  ParsedReport parsed;
  json body;
  bool has_body = req.method == "POST" && is_json(req);
  if (has_body) {
    // Parsing without exceptions: bad text gives a discarded value, tested on the next line.
    body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return reply_error(res, 400, "Тело запроса не является JSON");
    parsed = parse_json_report(body, now);
  } else {
    // GET requests and form posts both come here; the copy gives the parser the map type it takes.
    std::multimap<std::string, std::string> params(req.params.begin(), req.params.end());
    parsed = parse_osmand_report(params, now);
  }
  if (auto* error = std::get_if<std::string>(&parsed)) return reply_error(res, 400, *error);
  // A reference into parsed, which must therefore live until the position is stored.
  const LivePosition& p = std::get<LivePosition>(parsed);
  std::string token = report_token(req, has_body ? &body : nullptr);
  // An empty or overlong token skips the database lookup. An unknown device also gives no hash, so
  // it gets the same answer as a wrong token.
  auto stored = token.empty() || token.size() > 256 ? std::nullopt : ctx.store.live_token_hash(p.id);
  if (!stored || !secret_matches(*stored, token)) {
    // Called for its count alone: the failure is charged to the client address, and the answer is
    // 401 either way.
    ctx.report_failure_limit.allow(client, now);
    return reply_error(res, 401, token.empty() ? kNeedToken : "Неверный токен устройства");
  }
  // Keyed by device id and placed after the token check, so reports with a wrong token cannot use
  // up a device's allowance.
  if (!ctx.report_limit.allow(p.id, now, &wait)) return reply_too_many(res, wait);
  prune_now_and_then(ctx, now);
  bool kept = ctx.positions ? ctx.positions->put(p) : ctx.store.put_position(p, ctx.settings.max_devices);
  if (!kept) return reply_error(res, 503, "Достигнуто наибольшее число устройств на сервере");
  reply_json(res, 200, json{{"ok", true}});
}

// Limited by client address, since there is no token yet to tell callers apart.
void handle_live_register(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  if (!key_allows(ctx.settings.live_report_key, req)) return reply_error(res, 401, "Неверный ключ отправки позиций");
  int64_t now = ctx.clock();
  std::string client = client_address(ctx.settings.trusted_proxies, req);
  int wait = 0;
  if (!ctx.live_register_limit.allow(client, now, &wait)) return reply_too_many(res, wait);
  std::string id = req.get_param_value("deviceId");
  if (id.empty()) id = req.get_param_value("id");
  // With a JSON body its deviceId replaces any id from the query.
  if (req.method == "POST" && is_json(req)) {
    json body = json::parse(req.body, nullptr, false);
    // Text that does not parse gives a discarded value, which is no object either, so it is
    // refused here too.
    if (!body.is_object()) return reply_error(res, 400, "Тело запроса должно быть объектом JSON");
    auto it = body.find("deviceId");
    if (it == body.end() || !it->is_string()) return reply_error(res, 400, "Нужен идентификатор устройства (deviceId)");
    id = it->get<std::string>();
  }
  if (!valid_device_id(id)) return reply_error(res, 400, "Нужен идентификатор устройства (deviceId) до 64 знаков");
  prune_now_and_then(ctx, now);
  // The plain token exists only in this call and its answer; a device that loses it cannot have it
  // read back from the stored hash.
  std::string token = random_secret();
  switch (ctx.store.add_live_device(id, hash_secret(token), client, now, ctx.settings.max_devices)) {
    case Store::LiveRegistration::Taken:
      return reply_error(res, 409,
                         "Устройство «" + id +
                             "» уже зарегистрировано: выберите другой идентификатор "
                             "или попросите администратора сервера удалить его");
    case Store::LiveRegistration::Full:
      return reply_error(res, 503, "Достигнуто наибольшее число устройств на сервере");
    case Store::LiveRegistration::Added: break;
  }
  reply_json(res, 200, json{{"ok", true}, {"deviceId", id}, {"token", token}});
}

void handle_devices(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  if (!key_allows(ctx.settings.live_read_key, req)) return reply_error(res, 401, "Неверный ключ списка участников");
  // The shared pointer keeps this body alive for the whole answer, even if a newer one replaces it
  // meanwhile.
  std::shared_ptr<const ListBody> body =
      ctx.live_list ? ctx.live_list->current() : list_body(device_list_text(ctx.store.live_devices(), ctx.clock()));
  bool gzip = accepts_gzip(header_text(req, "Accept-Encoding"));
  const std::string& etag = gzip ? body->gzip_etag : body->etag;
  // no-cache, not no-store: a browser keeps the body and asks again with its ETag.
  res.set_header("Cache-Control", "no-cache");
  // The plain and gzipped forms share one address, so a cache must keep them apart by this request
  // header.
  res.set_header("Vary", "Accept-Encoding");
  res.set_header("ETag", etag);
  // The caching headers are set before this point, so the 304 carries them as well.
  if (etag_matches(header_text(req, "If-None-Match"), etag)) {
    res.status = 304;
    return;
  }
  res.status = 200;
  if (gzip) res.set_header("Content-Encoding", "gzip");
  res.set_content(gzip ? body->gzip : body->text, "application/json; charset=utf-8");
}

}  // namespace kestrune::server
