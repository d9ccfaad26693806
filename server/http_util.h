// Shared pieces of every answer: JSON bodies, errors, CORS, the one-line request log.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kestrune::server {

void reply_json(httplib::Response& res, int status, const nlohmann::json& body);

// {"ok": false, "error": message} with the status.
void reply_error(httplib::Response& res, int status, const std::string& message);

// 429 with Retry-After.
void reply_too_many(httplib::Response& res, int retry_after_s);

// The request body as a JSON object; otherwise answers 400 and gives nullopt.
std::optional<nlohmann::json> json_object_body(const httplib::Request& req, httplib::Response& res);

// Sets the CORS headers when the request's Origin is one of `allowed`.
void apply_cors(const std::vector<std::string>& allowed, const httplib::Request& req, httplib::Response& res);

// "2026-12-21T02:30:00.123Z 127.0.0.1 GET /api/live2/devices 200 1234 0.8ms". The query is left
// out: it may carry keys. Fields that are not known (a request that could not be read) are "-".
std::string log_entry(int64_t now, const std::string& client, const std::string& method, std::string path, int status,
                      size_t bytes, double elapsed_ms);
std::string log_line(const httplib::Request& req, const httplib::Response& res, int64_t now, double elapsed_ms,
                     const std::string& client);

// The announced body size; 0 when there is no (readable) Content-Length.
uint64_t content_length(const httplib::Request& req);

// Text of a header, trimmed; empty when missing.
std::string header_text(const httplib::Request& req, const char* name);

}  // namespace kestrune::server
