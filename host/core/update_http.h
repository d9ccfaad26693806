// The updater's HTTP client (libcurl), used on a worker thread only: it blocks until the
// transfer ends. Only HTTPS is spoken, also across redirects (each one's address is checked
// before it is connected to); test runs may also allow plain http to loopback
// (update_manifest.h, check_update_url).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "update_error.h"

namespace kestrune {

struct HttpOptions {
  bool allow_loopback_http = false;  // test runs only
  std::string ca_file;               // test runs only: trust this certificate instead of the system's
  // Map tiles: http or https to any server, the whole exchange within timeout_s.
  bool any_web_url = false;
  long timeout_s = 0;  // 0: no limit but the stall limit
  // Keep one handle per thread between calls: its open connections (and, for https, the
  // TLS sessions) and looked-up names serve the next request to the same server.
  bool reuse_connections = false;
  std::string user_agent = "Kestrune-Desktop-Updater";
  std::string unreachable = "Нет связи с сервером обновлений";
  // Said after `unreachable` when timeout_s ran out ("сервер не ответил за 15 с").
  std::string no_answer = "сервер не ответил за";
};

// An answer of any status, with its Content-Type.
struct HttpAnswer {
  long status = 0;
  std::string content_type;
  std::string body;  // only for a 2xx answer
};

// A completed exchange whose status is not 2xx.
struct HttpStatusError : UpdateError {
  HttpStatusError(long status, const std::string& reason, const std::string& text)
      : UpdateError(text), status(status), reason(reason) {}
  long status;
  std::string reason;
};

// The size from a Content-Length value: decimal digits with an optional leading "+";
// anything else gives nothing.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// The reason phrase of a status line ("HTTP/1.1 404 Not Found" gives "Not Found"); for an
// answer that carries none (HTTP/2) the usual phrase of the code.
std::string reason_phrase(std::string_view status_line, long status);

// GET url; the body (at most max_bytes) as text. Throws UpdateError on a network fault and
// HttpStatusError when the status is not 2xx.
std::string http_get(const std::string& url, const HttpOptions& options, std::size_t max_bytes);

// GET url; any status is an answer. Throws UpdateError on a network fault, a time-out or a
// body over max_bytes.
HttpAnswer http_fetch(const std::string& url, const HttpOptions& options, std::size_t max_bytes);

// GET url with the given Accept header; on_start(total) once the 2xx answer's head is in,
// then on_chunk for each piece of the body as it arrives. A callback may throw to stop.
void http_download(const std::string& url, const HttpOptions& options, const std::string& accept,
                   const std::function<void(std::optional<std::uint64_t> total)>& on_start,
                   const std::function<void(const char* data, std::size_t size)>& on_chunk);

}  // namespace kestrune
