/*
 * Answers a tile request from the cache, from a remembered 404, or from the layer's upstream
 * server. The handler decides under mutex_ which of these applies and marks the tile as in flight,
 * then fetches with the mutex released, so a slow upstream holds up only requests for the same
 * tile. A good image goes into the cache; after a failure an expired copy is still served when
 * there is one. The default fetcher follows redirects by hand and gives up once the process-wide
 * cancel flag is set.
 */
#include "tile_proxy.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>

#include "http_util.h"
#include "server_log.h"

namespace kestrune::server {

namespace {

std::atomic<bool> fetches_cancelled{false};

// A cached 404 is dropped once this many are remembered, expired or not.
constexpr size_t kMaxMissingRemembered = 100000;

struct Sink {
  std::string* body;
  int64_t max;
  bool too_big = false;
};

// Returning less than n makes libcurl abort the transfer, and too_big tells this from other write
// errors. With max 1000 and 900 bytes held, a chunk of 200 is refused whole, while one of 100
// still fits.
size_t write_chunk(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<Sink*>(user);
  size_t n = size * count;
  if (static_cast<int64_t>(s->body->size() + n) > s->max) {
    s->too_big = true;
    return 0;
  }
  s->body->append(data, n);
  return n;
}

int abort_when_cancelled(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return fetches_cancelled ? 1 : 0; }

// Scheme and host of a URL, the host lower-cased; empty when it cannot be read.
std::pair<std::string, std::string> scheme_and_host(const std::string& url) {
  std::pair<std::string, std::string> out;
  CURLU* u = curl_url();
  if (!u) return out;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    out = {scheme, host};
    for (char& c : out.second) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return out;
}

// A redirect stays with the upstream the operator named: another host could be anything
// (an address inside the network, someone else's server), and https never turns into http.
bool redirect_allowed(const std::string& from, const std::string& to) {
  auto a = scheme_and_host(from), b = scheme_and_host(to);
  if (a.second.empty() || a.second != b.second) return false;
  return b.first == "https" || (b.first == "http" && a.first == "http");
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a value is never itself scanned for the
  // placeholder.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

void send_tile(httplib::Response& res, const CachedTile& t, const char* cache_state) {
  res.status = 200;
  res.set_header("X-Cache", cache_state);
  res.set_header("Cache-Control", "public, max-age=86400");
  res.set_content(t.data, t.content_type);
}

}  // namespace

void cancel_tile_fetches() { fetches_cancelled = true; }

FetchResult curl_fetch(const std::string& url, int64_t max_bytes) {
  FetchResult r;
  CURL* curl = curl_easy_init();
  if (!curl) {
    r.error = "libcurl не запустился";
    return r;
  }
  char errbuf[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, to the same host only
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  // The limit counts for each hop, so a chain of four requests may take up to 120 seconds.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // libcurl calls the progress function, and so notices a cancel, only with NOPROGRESS off.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_when_cancelled);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "kestrune-server/" KESTRUNE_SERVER_VERSION);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_chunk);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  std::string at = url;
  for (int redirects = 0;; ++redirects) {
    // Each hop starts with an empty result; otherwise a redirect's own body would stand before the
    // tile's.
    r = FetchResult{};
    Sink sink{&r.body, max_bytes};
    errbuf[0] = 0;
    curl_easy_setopt(curl, CURLOPT_URL, at.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
      r.error = sink.too_big ? "тайл больше допустимого" : (errbuf[0] ? errbuf : curl_easy_strerror(rc));
      break;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    r.status = static_cast<int>(status);
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type) r.content_type = type;
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (status < 300 || status > 399 || !location) break;
    // Checked against the first url, not the last hop. Requests run with redirects at 0, 1, 2 and
    // 3, so a fourth redirect is the error.
    if (redirects == 3 || !redirect_allowed(url, location)) {
      r = FetchResult{};
      r.error =
          redirects == 3 ? "слишком много переадресаций" : std::string("переадресация на другой сервер: ") + location;
      break;
    }
    at = location;
  }
  curl_easy_cleanup(curl);
  return r;
}

std::string tile_url(const std::string& tmpl, int z, int64_t x, int64_t y) {
  std::string u = tmpl;
  replace_all(u, "{z}", std::to_string(z));
  replace_all(u, "{x}", std::to_string(x));
  // Counts rows from the opposite edge: at z 3 there are 8 rows, so y 2 becomes 5.
  replace_all(u, "{-y}", std::to_string((int64_t(1) << z) - 1 - y));
  replace_all(u, "{y}", std::to_string(y));
  return u;
}

TileProxy::TileProxy(Context& ctx, Fetcher fetch, const std::string& cache_path)
    : ctx_(ctx),
      fetch_(std::move(fetch)),
      cache_(cache_path.empty() ? ctx.settings.tile_cache_path() : cache_path, ctx.settings.tile_cache_max_bytes) {}

// The caller must hold mutex_, while remember_missing locks it itself and would deadlock if called
// with it held. An expired entry is erased when looked up.
bool TileProxy::known_missing(const std::string& key) {
  auto it = missing_until_.find(key);
  if (it == missing_until_.end()) return false;
  if (ctx_.clock() < it->second) return true;
  missing_until_.erase(it);
  return false;
}

void TileProxy::remember_missing(const std::string& key) {
  if (ctx_.settings.tile_missing_seconds == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The whole map is emptied at once; the cost is one more upstream request for a tile asked for
  // again.
  if (missing_until_.size() >= kMaxMissingRemembered) missing_until_.clear();
  missing_until_[key] = ctx_.clock() + ctx_.settings.tile_missing_seconds * 1000;
}

void TileProxy::handle(const httplib::Request& req, httplib::Response& res) {
  const std::string name = req.matches[1];
  auto upstream = ctx_.settings.tile_upstreams.find(name);
  if (upstream == ctx_.settings.tile_upstreams.end()) return reply_error(res, 404, "Неизвестный слой: " + name);
  int z;
  int64_t x, y;
  try {
    z = std::stoi(req.matches[2]);
    x = std::stoll(req.matches[3]);
    y = std::stoll(req.matches[4]);
  } catch (const std::exception&) {
    return reply_error(res, 400, "Неверный номер тайла");
  }
  // z above 24 is refused before it is used as a shift. At z 3, x and y may be at most 7.
  if (z > 24 || x >= (int64_t(1) << z) || y >= (int64_t(1) << z)) return reply_error(res, 400, "Неверный номер тайла");

  const int64_t max_age_ms = ctx_.settings.tile_max_age_seconds * 1000;
  std::string key = name + "/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
  const TileKey tile{name, z, x, y};
  {
    // One fetch per tile: later requests wait for the first and then read the cache.
    std::unique_lock<std::mutex> lock(mutex_);
    // A woken request checks the cache again, and fetches in its turn if the first one brought
    // nothing usable.
    done_.wait(lock, [&] { return in_flight_.count(key) == 0; });
    auto cached = cache_.get(tile, ctx_.clock());
    if (cached && ctx_.clock() - cached->fetched_ms < max_age_ms) return send_tile(res, *cached, "HIT");
    if (!cached && known_missing(key)) {
      res.set_header("X-Cache", "HIT");
      return reply_error(res, 404, "Тайла нет на исходном сервере");
    }
    in_flight_.insert(key);
  }
  // Runs on every way out, exceptions included, because a key left in in_flight_ would block later
  // requests for that tile forever. It locks mutex_, so the code below must not return while
  // holding it. A fetched tile is already cached by then, so waiters find it.
  struct Release {
    TileProxy* self;
    const std::string& key;
    ~Release() {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->in_flight_.erase(key);
      self->done_.notify_all();
    }
  } release{this, key};

  FetchResult got = fetch_(tile_url(upstream->second, z, x, y), ctx_.settings.tile_max_bytes);
  // An error page sent with status 200 must not be cached as a tile.
  bool image = got.content_type.rfind("image/", 0) == 0;
  if (got.status == 200 && image && !got.body.empty()) {
    CachedTile t{std::move(got.body), got.content_type, ctx_.clock()};
    cache_.put(tile, t, ctx_.clock());
    return send_tile(res, t, "MISS");
  }
  // Tried before the 404 branch, so a tile that vanished upstream keeps being served and its 404
  // is not remembered.
  if (auto stale = cache_.get(tile, ctx_.clock())) return send_tile(res, *stale, "STALE");
  if (got.status == 404) {
    remember_missing(key);
    return reply_error(res, 404, "Тайла нет на исходном сервере");
  }
  log_message("tile " + key + ": upstream status " + std::to_string(got.status) + " " + got.error);
  reply_error(res, 502, "Исходный сервер тайлов не дал тайл");
}

}  // namespace kestrune::server
