/*
 * Takes position reports from devices and lists the store's live devices. A report passes the key
 * check, parsing, the rate limit for its id and the store, in that order, and the first failure
 * answers and ends the request. The list is read from the store on each call, and its status comes
 * from the age of the fix at that moment.
 */
#include "live_handlers.h"

#include <nlohmann/json.hpp>

#include "http_util.h"
#include "keys.h"
#include "live_report.h"

namespace kestrune::server {

using nlohmann::json;

namespace {

// Constant-time check of an optional access key (?key=).
bool key_allows(const std::string& configured, const httplib::Request& req) {
  if (configured.empty()) return true;
  // Hashing the configured key as well gives both sides 32 bytes, so a key of the wrong length
  // takes the same comparison as a wrong key.
  return secret_matches(hash_secret(configured), req.get_param_value("key"));
}

bool is_json(const httplib::Request& req) {
  // A prefix match, so that a type followed by "; charset=utf-8" still counts as JSON.
  return req.get_header_value("Content-Type").rfind("application/json", 0) == 0;
}

}  // namespace

void handle_report(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  if (!key_allows(ctx.settings.live_report_key, req)) return reply_error(res, 401, "Неверный ключ отправки позиций");
  int64_t now = ctx.clock();
  ParsedReport parsed;
  if (req.method == "POST" && is_json(req)) {
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return reply_error(res, 400, "Тело запроса не является JSON");
    parsed = parse_json_report(body, now);
  } else {
    // httplib puts query and form fields into the same params, so GET and form POST need no
    // separate paths.
    std::multimap<std::string, std::string> params(req.params.begin(), req.params.end());
    parsed = parse_osmand_report(params, now);
  }
  if (auto* error = std::get_if<std::string>(&parsed)) return reply_error(res, 400, *error);
  const LivePosition& p = std::get<LivePosition>(parsed);
  int wait = 0;
  // The limit is keyed by the reported id and so has to wait for parsing; a malformed report uses
  // up no token.
  if (!ctx.report_limit.allow(p.id, now, &wait)) return reply_too_many(res, wait);
  if (!ctx.store.put_position(p, ctx.settings.max_devices))
    return reply_error(res, 503, "Достигнуто наибольшее число устройств на сервере");
  reply_json(res, 200, json{{"ok", true}});
}

void handle_devices(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  if (!key_allows(ctx.settings.live_read_key, req)) return reply_error(res, 401, "Неверный ключ списка участников");
  int64_t now = ctx.clock();
  json devices = json::array();
  for (const auto& d : ctx.store.live_devices()) {
    const LivePosition& p = d.position;
    json item = {{"deviceId", p.id}, {"name", d.name ? *d.name : p.id}, {"lat", p.lat}, {"lon", p.lon}};
    // An unknown value is left out of the item rather than sent as null or zero.
    if (p.speed_kmh) item["speed"] = *p.speed_kmh;
    if (p.altitude) item["altitude"] = *p.altitude;
    if (p.battery) item["battery"] = *p.battery;
    item["lastUpdate"] = iso_utc(p.fix_ms);
    // A fix exactly 30000 ms old is still online; at 30001 ms it turns offline.
    item["status"] = now - p.fix_ms <= kOnlineWindowMs ? "online" : "offline";
    devices.push_back(std::move(item));
  }
  res.set_header("Cache-Control", "no-store");
  reply_json(res, 200, json{{"ok", true}, {"devices", std::move(devices)}});
}

}  // namespace kestrune::server
