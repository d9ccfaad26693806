// The state of the link to the receiver as the user sees it, from what the source reports:
// connecting, the source unreachable (gpsd not answering, the port not opening), gpsd without
// a receiver, a receiver gone silent, no fix yet, a fix. Each state has its Russian text;
// every call says whether the state changed, so the page is told only of changes.
#pragma once

#include <cstdint>
#include <string>

#include "gnss_fix.h"

namespace kestrune::gnss {

// A receiver that has sent nothing for this long counts as lost (receivers report 1 Hz).
inline constexpr std::int64_t kSilentAfterUs = 5'000'000;

enum class LinkState { Off, Connecting, Unreachable, NoReceiver, Lost, NoFix, Fix };

const char* state_name(LinkState state);

class GnssLink {
 public:
  // what: the source as the user named it ("gpsd на localhost:2947", "/dev/ttyUSB0").
  explicit GnssLink(std::string what = {}) : what_(std::move(what)) {}

  bool connecting();
  bool unreachable(const std::string& why);
  bool receivers(int count, std::int64_t now_us);
  bool report(const Fix& fix, std::int64_t now_us);
  bool tick(std::int64_t now_us);
  bool off();

  LinkState state() const { return state_; }
  std::string text() const;

 private:
  bool set(LinkState next);

  std::string what_;
  std::string why_;
  LinkState state_ = LinkState::Off;
  std::int64_t last_report_us_ = 0;
  int mode_ = 0;
};

}  // namespace kestrune::gnss
