// The device list that navigators poll, as one body shared by every poller.
//
// Building the list reads every device from the database and writes its JSON: at 5,000 devices
// about ten milliseconds, far too much to do for each of hundreds of polls a second. So a poll
// gets the body last built, with its ETag (If-None-Match answers 304). A body goes stale when the
// database changed (a report, a name, a removal, by this process or another one) or when it is
// a second old (the online/offline state moves with the clock). A cheap list (under 2 ms) is
// rebuilt by the poll that finds it stale; a dearer one by a thread of its own at most once a
// second while polls keep coming, the polls meanwhile getting the last body (a poll after a pause
// of 2 s builds its own). A poll never waits for a report.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "background_thread.h"
#include "clock.h"
#include "store.h"

namespace kestrune::server {

constexpr int64_t kOnlineWindowMs = 30 * 1000;

// {"ok": true, "devices": [{deviceId, name, lat, lon, speed, altitude, battery, lastUpdate, status}]}.
std::string device_list_text(const std::vector<LiveDevice>& devices, int64_t now);

// A strong ETag of a body: the same text gives the same tag.
std::string etag_of(const std::string& text);

// True when an If-None-Match value ("*", or tags separated by commas, weak or strong) names `etag`.
bool etag_matches(const std::string& if_none_match, const std::string& etag);

struct ListBody {
  std::string text;
  std::string etag;
  std::string gzip;  // the same text gzipped, for pollers that accept it: a fraction of the bytes
  std::string gzip_etag;
};

// The body as the list answers it: its text and, gzipped, a tag of its own.
std::shared_ptr<ListBody> list_body(std::string text);

class LiveList {
 public:
  LiveList(Store& store, Clock clock);
  ~LiveList();
  LiveList(const LiveList&) = delete;
  LiveList& operator=(const LiveList&) = delete;

  std::shared_ptr<const ListBody> current();

 private:
  bool stale(int64_t mark, int64_t now) const;  // under mutex_
  void rebuild();
  void refresh_loop();

  Store& store_;
  Clock clock_;
  std::mutex build_mutex_;  // one build at a time
  mutable std::mutex mutex_;
  std::shared_ptr<const ListBody> body_;
  int64_t built_mark_ = -1, built_ms_ = 0;
  std::chrono::nanoseconds build_cost_{0};
  bool polled_since_build_ = false;
  std::condition_variable wake_;
  BackgroundThread refresher_{mutex_, wake_};  // last: stopped before the rest goes
};

}  // namespace kestrune::server
