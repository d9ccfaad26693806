// Token buckets keyed by a text (an e-mail address, a client address, a device id). In this
// process's memory, or in the database when the store keeps them there (PostgreSQL: every
// process serving it then counts the same requests).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "store.h"

namespace kestrune::server {

class RateLimiter {
 public:
  // `burst` requests at once, refilled evenly to `burst` over `period_ms`. With a store, the
  // buckets are its own when it keeps them, under keys that begin with `name`.
  RateLimiter(int burst, int64_t period_ms, Store* store = nullptr, std::string name = {})
      : burst_(burst), period_ms_(period_ms), store_(store), name_(std::move(name)) {}

  // Takes one request from the key's bucket; false when it is empty. `retry_after_s` gets the
  // wait until the next request is allowed.
  bool allow(const std::string& key, int64_t now, int* retry_after_s = nullptr);

  // Whether the key's bucket is empty, without taking from it: a request is checked first and
  // charged only once it turned out a failure.
  bool exhausted(const std::string& key, int64_t now, int* retry_after_s = nullptr);

 private:
  // The store's answer; nullopt when the buckets are this process's.
  std::optional<bool> shared(const std::string& key, int64_t now, bool take, int* retry_after_s);
  int retry_after(double tokens) const;
  struct Bucket {
    double tokens;
    int64_t at;
  };
  int burst_;
  int64_t period_ms_;
  Store* store_;
  std::string name_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace kestrune::server
