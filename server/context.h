// What every handler reaches: settings, the store, the clock and the shared limits.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <optional>

#include "clock.h"
#include "mailer.h"
#include "metrics.h"
#include "rate_limit.h"
#include "settings.h"
#include "store.h"

namespace kestrune::server {

class TileProxy;
class LiveList;
class PositionWriter;

struct Context {
  Context(Settings s, Store& st, Clock c = now_ms)
      : settings(std::move(s)),
        store(st),
        clock(std::move(c)),
        register_limit(settings.register_per_hour, 3600 * 1000, &st, "register"),
        client_register_limit(settings.register_per_client_hour, 3600 * 1000, &st, "client-register"),
        sync_limit(settings.sync_per_minute, 60 * 1000, &st, "sync"),
        sync_failure_limit(settings.sync_failures_per_client_minute, 60 * 1000, &st, "sync-failure"),
        report_limit(settings.reports_per_minute, 60 * 1000, &st, "report"),
        live_register_limit(settings.live_register_per_client_hour, 3600 * 1000, &st, "live-register"),
        report_failure_limit(settings.live_failures_per_client_minute, 60 * 1000, &st, "report-failure") {}

  Settings settings;
  Store& store;
  Clock clock;
  std::unique_ptr<Mailer> mailer;  // none: bindings wait for `approve`
  // Failures are charged to the client that made them, successes to the account or device:
  // nobody can use up someone else's limit with wrong keys or junk requests.
  RateLimiter register_limit;              // per e-mail address: keys handed out, mails sent
  RateLimiter client_register_limit;       // per client address
  RateLimiter sync_limit;                  // per e-mail address, requests with the right key
  RateLimiter sync_failure_limit;          // per client address, wrong keys
  RateLimiter report_limit;                // per device, reports with its token
  RateLimiter live_register_limit;         // per client address, new device tokens
  RateLimiter report_failure_limit;        // per client address, reports without a good token
  std::atomic<int64_t> live_pruned_ms{0};  // when unseen devices were last let go
  std::optional<nlohmann::json> catalog;
  std::shared_ptr<TileProxy> tiles;
  LiveList* live_list = nullptr;        // the served process's shared device list; none: built per poll
  PositionWriter* positions = nullptr;  // the served process's batched writes; none: one per report
  Metrics metrics;                      // what the public listener answered, for /metrics
};

}  // namespace kestrune::server
