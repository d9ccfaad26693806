#include "live_list.h"

#include <time.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "gzip_text.h"

namespace kestrune::server {

using nlohmann::json;

namespace {

constexpr int64_t kBodyLifeMs = 1000;
// A build dearer than this is left to the refresher, at most once a body's life.
constexpr std::chrono::nanoseconds kCheapBuild = std::chrono::milliseconds(2);

// CPU time of this thread: a build's cost without the time it waited for the processor.
std::chrono::nanoseconds thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

std::string device_list_text(const std::vector<LiveDevice>& list, int64_t now) {
  json devices = json::array();
  for (const auto& d : list) {
    const LivePosition& p = d.position;
    json item = {{"deviceId", p.id}, {"name", d.name ? *d.name : p.id}, {"lat", p.lat}, {"lon", p.lon}};
    if (p.speed_kmh) item["speed"] = *p.speed_kmh;
    if (p.altitude) item["altitude"] = *p.altitude;
    if (p.battery) item["battery"] = *p.battery;
    item["lastUpdate"] = iso_utc(p.fix_ms);
    item["status"] = now - p.fix_ms <= kOnlineWindowMs ? "online" : "offline";
    devices.push_back(std::move(item));
  }
  return json{{"ok", true}, {"devices", std::move(devices)}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string etag_of(const std::string& text) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a, 64 bits
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char tag[32];
  std::snprintf(tag, sizeof tag, "\"%016llx-%zx\"", static_cast<unsigned long long>(h), text.size());
  return tag;
}

bool etag_matches(const std::string& if_none_match, const std::string& etag) {
  size_t start = 0;
  while (start <= if_none_match.size()) {
    size_t comma = if_none_match.find(',', start);
    if (comma == std::string::npos) comma = if_none_match.size();
    std::string tag = if_none_match.substr(start, comma - start);
    size_t b = tag.find_first_not_of(" \t"), e = tag.find_last_not_of(" \t");
    tag = b == std::string::npos ? "" : tag.substr(b, e - b + 1);
    if (tag.rfind("W/", 0) == 0) tag = tag.substr(2);  // If-None-Match compares weakly
    if (tag == "*" || (!tag.empty() && tag == etag)) return true;
    start = comma + 1;
  }
  return false;
}

std::shared_ptr<ListBody> list_body(std::string text) {
  auto body = std::make_shared<ListBody>();
  body->text = std::move(text);
  body->etag = etag_of(body->text);
  body->gzip = gzip_text(body->text);
  // Another representation, another strong tag.
  body->gzip_etag = etag_of(body->gzip);
  return body;
}

LiveList::LiveList(Store& store, Clock clock) : store_(store), clock_(std::move(clock)) {
  rebuild();
  refresher_.start([this] { refresh_loop(); });
}

LiveList::~LiveList() { refresher_.stop(); }

bool LiveList::stale(int64_t mark, int64_t now) const {
  return mark != built_mark_ || now - built_ms_ >= kBodyLifeMs || now < built_ms_;
}

std::shared_ptr<const ListBody> LiveList::current() {
  int64_t mark = store_.change_mark(), now = clock_();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    polled_since_build_ = true;
    // A dear body is the refresher's while polls keep coming; after a pause the poll builds it.
    if (!stale(mark, now) || (build_cost_ >= kCheapBuild && now - built_ms_ < 2 * kBodyLifeMs)) return body_;
  }
  rebuild();
  std::lock_guard<std::mutex> lock(mutex_);
  return body_;
}

void LiveList::rebuild() {
  std::lock_guard<std::mutex> one_build(build_mutex_);
  // The mark before the read: a change landing during the read makes the body stale again.
  int64_t mark = store_.change_mark(), now = clock_();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (body_ && !stale(mark, now)) return;  // another caller built it meanwhile
  }
  auto began = thread_cpu();
  auto body = list_body(device_list_text(store_.live_devices(), now));
  auto cost = thread_cpu() - began;
  std::lock_guard<std::mutex> lock(mutex_);
  body_ = std::move(body);
  built_mark_ = mark;
  built_ms_ = now;
  build_cost_ = cost;
  polled_since_build_ = false;
}

void LiveList::refresh_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(kBodyLifeMs), [this] { return refresher_.stopping(); })) {
    // Nobody polled the last body: the next poll builds its own if this one is too old by then.
    if (!polled_since_build_) continue;
    lock.unlock();
    try {
      int64_t mark = store_.change_mark(), now = clock_();
      bool due = false;
      {
        std::lock_guard<std::mutex> check(mutex_);
        due = stale(mark, now);
      }
      if (due) rebuild();
    } catch (const std::exception&) {
      // The database could not be read this time: the last body stays, the next tick tries again.
    }
    lock.lock();
  }
}

}  // namespace kestrune::server
