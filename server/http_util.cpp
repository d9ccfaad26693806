/*
 * Builds JSON answers and error bodies, parses request bodies, sets CORS headers and formats
 * request-log lines. The error replies end in reply_json and so share its content type and its
 * handling of bad text. log_line picks the fields out of a httplib request and answer and hands
 * them to log_entry, which cleans the path and method.
 */
#include "http_util.h"

#include <algorithm>
#include <cstdio>

#include "clock.h"

namespace kestrune::server {

using nlohmann::json;

void reply_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler would
  // throw while the answer is being built.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

void reply_error(httplib::Response& res, int status, const std::string& message) {
  reply_json(res, status, json{{"ok", false}, {"error", message}});
}

void reply_too_many(httplib::Response& res, int retry_after_s) {
  res.set_header("Retry-After", std::to_string(retry_after_s));
  reply_error(res, 429, "Слишком много запросов. Повторите через " + std::to_string(retry_after_s) + " с.");
}

std::optional<json> json_object_body(const httplib::Request& req, httplib::Response& res) {
  // The false turns exceptions off: a syntax error, an empty body included, comes back as a
  // discarded value.
  json doc = json::parse(req.body, nullptr, false);
  if (doc.is_discarded()) {
    reply_error(res, 400, "Тело запроса не является JSON");
    return std::nullopt;
  }
  if (!doc.is_object()) {
    reply_error(res, 400, "Тело запроса должно быть объектом JSON");
    return std::nullopt;
  }
  return doc;
}

void apply_cors(const std::vector<std::string>& allowed, const httplib::Request& req, httplib::Response& res) {
  std::string origin = req.get_header_value("Origin");
  // Origins must match exactly, scheme and port included; for others no CORS header is set here.
  if (origin.empty() || std::find(allowed.begin(), allowed.end(), origin) == allowed.end()) return;
  res.set_header("Access-Control-Allow-Origin", origin);
  // The answer names the one origin that asked, so caches must keep it apart from answers to other
  // origins.
  res.set_header("Vary", "Origin");
  res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  res.set_header("Access-Control-Allow-Headers", "Content-Type, X-Sync-Email, X-Sync-Key");
  res.set_header("Access-Control-Max-Age", "600");
}

std::string log_entry(int64_t now, const std::string& client, const std::string& method, std::string path, int status,
                      size_t bytes, double elapsed_ms) {
  // Control characters would split or forge log lines.
  for (char& c : path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ' ') c = '?';
  if (path.size() > 200) path = path.substr(0, 200) + "...";
  // Cleaned like the path: fields are separated by spaces, so a space inside one would shift those
  // after it.
  std::string verb = method;
  for (char& c : verb)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) c = '?';
  char tail[64];
  std::snprintf(tail, sizeof tail, " %d %zu %.1fms", status, bytes, elapsed_ms);
  return iso_utc(now) + " " + (client.empty() ? "-" : client) + " " + (verb.empty() ? "-" : verb) + " " +
         (path.empty() ? "-" : path) + tail;
}

std::string log_line(const httplib::Request& req, const httplib::Response& res, int64_t now, double elapsed_ms,
                     const std::string& client) {
  // A streamed answer (a release package) has no body here, only its announced length.
  const size_t bytes = res.body.empty() ? res.content_length_ : res.body.size();
  return log_entry(now, client, req.method, req.path, res.status, bytes, elapsed_ms);
}

uint64_t content_length(const httplib::Request& req) {
  std::string v = req.get_header_value("Content-Length");
  // Nineteen digits reach at most 9999999999999999999, below 2^64, so stoull cannot overflow; a
  // sign or any other non-digit gives 0 as well.
  if (v.empty() || v.size() > 19 || v.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoull(v);
}

std::string header_text(const httplib::Request& req, const char* name) {
  std::string v = req.get_header_value(name);
  auto b = v.find_first_not_of(" \t");
  // A header of nothing but blanks counts as missing.
  if (b == std::string::npos) return {};
  auto e = v.find_last_not_of(" \t");
  return v.substr(b, e - b + 1);
}

}  // namespace kestrune::server
