/*
 * Decides whether a key may make one more request, from a bucket of tokens that refills with time.
 * allow() and exhausted() both ask the store first through shared() and turn to the map in memory,
 * guarded by mutex_, only when it gives nullopt. The refill is worked out on access from the time
 * since the bucket's last update, so no timer is needed.
 */
#include "rate_limit.h"

#include <algorithm>
#include <cmath>

namespace kestrune::server {

std::optional<bool> RateLimiter::shared(const std::string& key, int64_t now, bool take, int* retry_after_s) {
  if (!store_) return std::nullopt;
  auto bucket = store_->take_rate_token(name_ + ":" + key, burst_, period_ms_, now, take);
  if (!bucket) return std::nullopt;
  if (!bucket->allowed && retry_after_s) *retry_after_s = retry_after(bucket->tokens);
  return bucket->allowed;
}

// Time to refill the missing part of a token, in seconds rounded up and at least 1: with a burst
// of 5 per 60000 ms and 0.4 tokens left, 0.6 / (5 / 60000) = 7200 ms, which gives 8.
int RateLimiter::retry_after(double tokens) const {
  double per_ms = static_cast<double>(burst_) / static_cast<double>(period_ms_);
  return std::max(1, static_cast<int>(std::ceil((1.0 - tokens) / per_ms / 1000.0)));
}

bool RateLimiter::allow(const std::string& key, int64_t now, int* retry_after_s) {
  if (auto allowed = shared(key, now, true, retry_after_s)) return *allowed;
  std::lock_guard<std::mutex> lock(mutex_);
  double per_ms = static_cast<double>(burst_) / static_cast<double>(period_ms_);
  // Full buckets carry no information: drop them now and then so the table stays small.
  if (buckets_.size() > 100000) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      if (it->second.tokens + static_cast<double>(now - it->second.at) * per_ms >= burst_) it = buckets_.erase(it);
      else ++it;
    }
  }
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{static_cast<double>(burst_), now});
  Bucket& b = it->second;
  if (!fresh) {
    // A `now` earlier than the stored time counts as no time passed, so the refill cannot take
    // tokens away.
    b.tokens = std::min<double>(burst_, b.tokens + static_cast<double>(std::max<int64_t>(0, now - b.at)) * per_ms);
    b.at = now;
  }
  if (b.tokens >= 1.0) {
    b.tokens -= 1.0;
    return true;
  }
  if (retry_after_s) *retry_after_s = retry_after(b.tokens);
  return false;
}

bool RateLimiter::exhausted(const std::string& key, int64_t now, int* retry_after_s) {
  if (auto allowed = shared(key, now, false, retry_after_s)) return !*allowed;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = buckets_.find(key);
  // A key without a bucket counts as full, and asking makes no entry for it.
  if (it == buckets_.end()) return false;
  double per_ms = static_cast<double>(burst_) / static_cast<double>(period_ms_);
  double tokens = std::min<double>(
      burst_, it->second.tokens + static_cast<double>(std::max<int64_t>(0, now - it->second.at)) * per_ms);
  if (tokens >= 1.0) return false;
  if (retry_after_s) *retry_after_s = retry_after(tokens);
  return true;
}

}  // namespace kestrune::server
