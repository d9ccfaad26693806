/*
 * Serves map tiles from the store and fetches missing or outdated ones from an upstream server.
 * TileProxy::handle validates the request, waits while another request fetches the same tile, and
 * answers from a fresh copy if there is one. Otherwise it marks the tile in in_flight_ and fetches
 * without holding the lock; the mark comes off when handle returns, which wakes the waiting
 * requests. If the fetch fails, an outdated copy is still sent when the store has one.
 */
#include "tile_proxy.h"

#include <curl/curl.h>

#include "http_util.h"

namespace kestrune::server {

namespace {

struct Sink {
  std::string* body;
  int64_t max;
  bool too_big = false;
};

size_t write_chunk(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<Sink*>(user);
  size_t n = size * count;
  // Returning less than was offered makes libcurl abort the transfer; too_big lets curl_fetch name
  // the cause.
  if (static_cast<int64_t>(s->body->size() + n) > s->max) {
    s->too_big = true;
    return 0;
  }
  s->body->append(data, n);
  return n;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement is not itself scanned again.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

void send_tile(httplib::Response& res, const CachedTile& t, const char* cache_state) {
  res.status = 200;
  res.set_header("X-Cache", cache_state);
  res.set_header("Cache-Control", "public, max-age=86400");
  res.set_content(t.data, t.content_type);
}

}  // namespace

FetchResult curl_fetch(const std::string& url, int64_t max_bytes) {
  FetchResult r;
  CURL* curl = curl_easy_init();
  if (!curl) {
    r.error = "libcurl не запустился";
    return r;
  }
  Sink sink{&r.body, max_bytes};
  // Starts empty so that the error branch can tell whether libcurl wrote a message; if not, the
  // general text for the code is used.
  char errbuf[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects have a protocol list of their own, so both lists are set.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // Keeps libcurl from using signals for timeouts, which do not suit a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "kestrune-server/" KESTRUNE_SERVER_VERSION);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_chunk);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  CURLcode rc = curl_easy_perform(curl);
  // CURLE_OK means only that the transfer finished: a 404 also comes through here, with its status
  // and body.
  if (rc == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    r.status = static_cast<int>(status);
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    // The pointer belongs to the handle, so the text is copied before the cleanup, and it is null
    // when the answer had no content type.
    if (type) r.content_type = type;
  } else {
    r.error = sink.too_big ? "тайл больше допустимого" : (errbuf[0] ? errbuf : curl_easy_strerror(rc));
  }
  curl_easy_cleanup(curl);
  return r;
}

std::string tile_url(const std::string& tmpl, int z, int64_t x, int64_t y) {
  std::string u = tmpl;
  replace_all(u, "{z}", std::to_string(z));
  replace_all(u, "{x}", std::to_string(x));
  // TMS counts rows from the bottom: at z 3, row 2 becomes 8 - 1 - 2 = 5.
  replace_all(u, "{-y}", std::to_string((int64_t(1) << z) - 1 - y));
  replace_all(u, "{y}", std::to_string(y));
  return u;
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
  // Zoom z has 2^z columns and rows, so z 3 allows numbers up to 7. The test of z comes first to
  // keep large values out of the shifts.
  if (z > 24 || x >= (int64_t(1) << z) || y >= (int64_t(1) << z)) return reply_error(res, 400, "Неверный номер тайла");

  const int64_t max_age_ms = ctx_.settings.tile_max_age_seconds * 1000;
  std::string key = name + "/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
  {
    // One fetch per tile: later requests wait for the first and then read the cache.
    std::unique_lock<std::mutex> lock(mutex_);
    // If the fetch waited for has failed, the next request finds no fresh copy below and tries
    // upstream itself.
    done_.wait(lock, [&] { return in_flight_.count(key) == 0; });
    auto cached = ctx_.store.tile(name, z, x, y);
    if (cached && ctx_.clock() - cached->fetched_ms < max_age_ms) return send_tile(res, *cached, "HIT");
    // Inserted under the same lock as the check, so two requests cannot both start a fetch for one
    // tile.
    in_flight_.insert(key);
  }
  // Clears the mark on every way out, exceptions included; otherwise later requests for this tile
  // would wait forever. It runs after put_tile, so those woken find the new copy. All waiters are
  // notified because tiles share one condition variable.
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
  // True only when the type begins with "image/", so an HTML page sent with status 200 is not
  // cached as a tile.
  bool image = got.content_type.rfind("image/", 0) == 0;
  if (got.status == 200 && image && !got.body.empty()) {
    CachedTile t{std::move(got.body), got.content_type, ctx_.clock()};
    ctx_.store.put_tile(name, z, x, y, t);
    return send_tile(res, t, "MISS");
  }
  // An old copy wins even over an upstream 404. Its fetch time is not renewed, so the next request
  // asks upstream again.
  if (auto stale = ctx_.store.tile(name, z, x, y)) return send_tile(res, *stale, "STALE");
  if (got.status == 404) return reply_error(res, 404, "Тайла нет на исходном сервере");
  std::fprintf(stderr, "tile %s: upstream status %d %s\n", key.c_str(), got.status, got.error.c_str());
  reply_error(res, 502, "Исходный сервер тайлов не дал тайл");
}

}  // namespace kestrune::server
