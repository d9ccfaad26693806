/*
 * Performs blocking GET requests with libcurl and follows redirects itself, so that the address of
 * each hop passes check_address before anything connects to it. The public request functions set
 * the callbacks of an Exchange and hand it to run, which gives the same object to on_header and
 * on_body. The status must be known before body bytes arrive, since on_body uses it to deliver or
 * drop them. An exception from a callback is stored in the Exchange and rethrown once libcurl has
 * returned.
 */
#include "update_http.h"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>

#include "update_failure_text.h"
#include "update_manifest.h"

namespace kestrune {
namespace {

// State of one call to run, shared by all its redirect hops: the status and header fields describe
// the latest answer, while started and error span the whole call.
struct Exchange {
  long status = 0;
  std::string status_line;
  std::optional<std::uint64_t> total;
  std::string content_type;
  bool started = false;
  bool discard = false;  // the body of an answer that is not 2xx is not wanted
  // May be empty; on_chunk is called without a check, so it must be set.
  std::function<void(std::optional<std::uint64_t>)> on_start;
  std::function<void(const char*, std::size_t)> on_chunk;
  std::exception_ptr error;  // thrown by a callback, rethrown after the transfer
};

bool is_2xx(long status) { return status >= 200 && status <= 299; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Only s is lower-cased, so prefix must be given in lower case: "Content-Length: 5" matches
// "content-length:".
bool iequals_prefix(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// libcurl passes one header line per call with no terminating null, hence the view of size * n
// bytes. Returning a different count would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  if (line.substr(0, 5) == "HTTP/") {  // a new answer (after a redirect or a 100 Continue)
    ex->status_line = std::string(trim(line));
    // The new answer may omit these headers, and values left from a redirect must not be taken for
    // its own.
    ex->total.reset();
    ex->content_type.clear();
    std::size_t sp = ex->status_line.find(' ');
    // In "HTTP/1.1 404 Not Found" the first space is at index 8, so atol reads from index 9 and
    // stops after 404. A line without a space gives status 0.
    ex->status = sp == std::string::npos ? 0 : std::atol(ex->status_line.c_str() + sp + 1);
  } else if (iequals_prefix(line, "content-length:")) {
    ex->total = parse_content_length(trim(line.substr(15)));
  } else if (iequals_prefix(line, "content-type:")) {
    ex->content_type = std::string(trim(line.substr(13)));
  }
  return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::size_t len = size * n;
  // Bodies of redirects and errors are consumed but not delivered. Returning len lets the transfer
  // go on, and started stays false, so on_start still fires for the final answer.
  if (!is_2xx(ex->status)) {
    ex->discard = true;
    return len;
  }
  // An exception must not unwind through libcurl's C frames, so it is stored and the error return
  // makes curl_easy_perform stop.
  try {
    if (!ex->started) {
      ex->started = true;
      if (ex->on_start) ex->on_start(ex->total);
    }
    ex->on_chunk(data, len);
  } catch (...) {
    ex->error = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return len;
}

// Several threads may make their first request at once; call_once lets one initialize while the
// others wait for it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr int kMaxRedirects = 5;

// The rule on addresses, for the first one and for every redirect: plain http goes only to
// loopback in test runs, so a feed cannot send the updater elsewhere over it.
void check_address(const std::string& url, const HttpOptions& options, const char* what) {
  // With any_web_url only the scheme is checked and the host may be any; otherwise
  // check_update_url applies its stricter rule.
  if (options.any_web_url) {
    if (!iequals_prefix(url, "http://") && !iequals_prefix(url, "https://"))
      throw UpdateError("Адрес не http и не https: " + url);
  } else {
    check_update_url(url, options.allow_loopback_http, what);
  }
}

void run(const std::string& url, const HttpOptions& options, const std::string& accept, Exchange& ex) {
  check_address(url, options, "Адрес обновления");
  global_init();
  using Handle = std::unique_ptr<CURL, void (*)(CURL*)>;
  // One handle must not be used by two threads at once, so each thread keeps its own until it
  // ends. The fresh handle is freed when this call returns.
  thread_local Handle kept(nullptr, curl_easy_cleanup);
  Handle fresh(nullptr, curl_easy_cleanup);
  // The reset also drops the previous call's options, whose callback pointers refer to an Exchange
  // that no longer exists.
  if (options.reuse_connections && kept) {
    curl_easy_reset(kept.get());  // keeps the connections and the name cache
  } else if (options.reuse_connections) {
    kept.reset(curl_easy_init());
  } else {
    fresh.reset(curl_easy_init());
  }
  CURL* c = options.reuse_connections ? kept.get() : fresh.get();
  if (!c) throw UpdateError("Не удалось запустить HTTP-клиент");
  // Coarser than check_address: once http is on this list libcurl accepts it for any host, so the
  // loopback limit rests on check_address alone.
  const char* protocols = options.allow_loopback_http || options.any_web_url ? "https,http" : "https";
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects are followed here, each address checked before anything connects to it.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its time-outs, which would affect the whole
  // multi-threaded process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer ends instead of hanging the command: under 1 byte/s for 60 s.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  if (options.timeout_s > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, options.timeout_s);
  curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  // libcurl does not copy the header list, so it has to outlive every curl_easy_perform below.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
  if (!accept.empty()) {
    headers.reset(curl_slist_append(nullptr, ("Accept: " + accept).c_str()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  }
  std::string address = url;
  // Counts redirects already followed: with kMaxRedirects at 5, up to six requests are sent, and a
  // redirect in the sixth answer throws.
  for (int redirects = 0;; ++redirects) {
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    ex.discard = false;
    CURLcode rc = curl_easy_perform(c);
    // Comes before the result code is looked at: a stopped callback also makes rc a write error,
    // which would hide the real cause.
    if (ex.error) std::rethrow_exception(ex.error);
    if (rc == CURLE_OPERATION_TIMEDOUT && options.timeout_s > 0) {
      throw UpdateError(options.unreachable + ": " + options.no_answer + " " + std::to_string(options.timeout_s) +
                        " с");
    }
    if (rc != CURLE_OK && !(ex.discard && rc == CURLE_WRITE_ERROR)) {
      throw UpdateError(options.unreachable + ": " + transfer_failure_text(rc));
    }
    char* next = nullptr;
    // With following switched off, libcurl still reports the absolute address it would have gone
    // to. A 3xx answer without one, such as 304, leaves the loop and is then reported as a status
    // error.
    if (ex.status / 100 != 3 || curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next) break;
    if (redirects == kMaxRedirects) throw UpdateError(options.unreachable + ": слишком много перенаправлений");
    // The string belongs to the handle, so it is copied before the next transfer can invalidate
    // it.
    address = next;
    check_address(address, options, "Адрес перенаправления");
  }
  if (!is_2xx(ex.status)) {
    std::string reason = reason_phrase(ex.status_line, ex.status);
    throw HttpStatusError(ex.status, reason, std::to_string(ex.status) + (reason.empty() ? "" : " " + reason));
  }
  // libcurl does not call on_body for an empty body, so the start is announced here to keep
  // on_start's promise for each 2xx answer.
  if (!ex.started && ex.on_start) ex.on_start(ex.total);  // an empty body
}

}  // namespace

// At most 19 digits are taken, since the largest such number, 9999999999999999999, still fits in
// 64 bits and v cannot overflow. "+120" gives 120; an empty value or "12a" gives nothing.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty() || value.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// The phrase is what follows the second space. "HTTP/2 404" has only one space, so the switch
// supplies "Not Found"; an unlisted code gives an empty text.
std::string reason_phrase(std::string_view status_line, long status) {
  std::size_t sp = status_line.find(' ');
  if (sp != std::string_view::npos) {
    std::size_t sp2 = status_line.find(' ', sp + 1);
    if (sp2 != std::string_view::npos) {
      std::string_view reason = trim(status_line.substr(sp2 + 1));
      if (!reason.empty()) return std::string(reason);
    }
  }
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

std::string http_get(const std::string& url, const HttpOptions& options, std::size_t max_bytes) {
  std::string body;
  Exchange ex;
  ex.on_chunk = [&](const char* data, std::size_t size) {
    // Checked before appending, so the body never grows past max_bytes; exactly max_bytes is
    // accepted. The throw travels through on_body and run to the caller.
    if (body.size() + size > max_bytes) throw UpdateError(kManifestInvalid);
    body.append(data, size);
  };
  run(url, options, "application/json", ex);
  return body;
}

HttpAnswer http_fetch(const std::string& url, const HttpOptions& options, std::size_t max_bytes) {
  HttpAnswer answer;
  Exchange ex;
  ex.on_chunk = [&](const char* data, std::size_t size) {
    if (answer.body.size() + size > max_bytes) throw UpdateError("Ответ сервера слишком велик");
    answer.body.append(data, size);
  };
  try {
    // The Exchange is declared outside the try, so the status and type of the last answer can
    // still be read after run has thrown. Other UpdateErrors are not caught and reach the caller.
    run(url, options, "", ex);
  } catch (const HttpStatusError&) {
    answer.body.clear();
  }
  answer.status = ex.status;
  answer.content_type = ex.content_type;
  return answer;
}

void http_download(const std::string& url, const HttpOptions& options, const std::string& accept,
                   const std::function<void(std::optional<std::uint64_t>)>& on_start,
                   const std::function<void(const char*, std::size_t)>& on_chunk) {
  Exchange ex;
  ex.on_start = on_start;
  ex.on_chunk = on_chunk;
  run(url, options, accept, ex);
}

}  // namespace kestrune
