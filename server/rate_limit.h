// Token buckets keyed by a text (an e-mail address, a client address, a device id).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kestrune::server {

class RateLimiter {
 public:
  // `burst` requests at once, refilled evenly to `burst` over `period_ms`.
  RateLimiter(int burst, int64_t period_ms) : burst_(burst), period_ms_(period_ms) {}

  // Takes one request from the key's bucket; false when it is empty. `retry_after_s` gets the
  // wait until the next request is allowed.
  bool allow(const std::string& key, int64_t now, int* retry_after_s = nullptr);

  // Whether the key's bucket is empty, without taking from it: a request is checked first and
  // charged only once it turned out a failure.
  bool exhausted(const std::string& key, int64_t now, int* retry_after_s = nullptr);

 private:
  struct Bucket {
    double tokens;
    int64_t at;
  };
  int burst_;
  int64_t period_ms_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace kestrune::server
