/*
 * Keeps one state for the link and moves it on events from the caller: connection attempts,
 * receiver counts, position reports and a clock tick. State changes go through set(), whose answer
 * tells whether anything changed, while text() words the current state. The caller's times must
 * share one clock, in microseconds, because tick() subtracts them.
 */
#include "gnss_link.h"

namespace kestrune::gnss {

const char* state_name(LinkState state) {
  switch (state) {
    case LinkState::Off: return "off";
    case LinkState::Connecting: return "connecting";
    case LinkState::Unreachable: return "unreachable";
    case LinkState::NoReceiver: return "no-receiver";
    case LinkState::Lost: return "lost";
    case LinkState::NoFix: return "no-fix";
    case LinkState::Fix: return "fix";
  }
  return "off";
}

bool GnssLink::set(LinkState next) {
  if (next == state_) return false;
  state_ = next;
  return true;
}

bool GnssLink::connecting() {
  // Zero means no report yet, so tick() can't count silence from an earlier connection.
  last_report_us_ = 0;
  return set(LinkState::Connecting);
}

bool GnssLink::unreachable(const std::string& why) {
  bool changed = why != why_;
  why_ = why;
  // set() stands first because || would skip it after a true left side; a new reason alone counts
  // as a change since text() shows it.
  return set(LinkState::Unreachable) || changed;
}

bool GnssLink::receivers(int count, std::int64_t now_us) {
  if (count > 0) {
    // A receiver (back) in gpsd: it has the usual time to send its first report.
    last_report_us_ = now_us;
    // Lost stays until a report comes, and a running fix isn't thrown back to NoFix.
    return state_ == LinkState::NoReceiver || state_ == LinkState::Connecting ? set(LinkState::NoFix) : false;
  }
  // A receiver that was there and is gone is lost; one never seen is missing.
  return set(state_ == LinkState::Fix || state_ == LinkState::NoFix || state_ == LinkState::Lost
                 ? LinkState::Lost
                 : LinkState::NoReceiver);
}

bool GnssLink::report(const Fix& fix, std::int64_t now_us) {
  last_report_us_ = now_us;
  mode_ = fix.has_position() ? fix.mode : 1;
  return set(fix.has_position() ? LinkState::Fix : LinkState::NoFix);
}

bool GnssLink::tick(std::int64_t now_us) {
  // Other states don't wait for reports. With the last report at 1,000,000, a tick at 6,000,000 is
  // still in time; 6,000,001 gives Lost.
  if ((state_ == LinkState::Fix || state_ == LinkState::NoFix) && last_report_us_ > 0 &&
      now_us - last_report_us_ > kSilentAfterUs) {
    return set(LinkState::Lost);
  }
  return false;
}

bool GnssLink::off() { return set(LinkState::Off); }

std::string GnssLink::text() const {
  switch (state_) {
    case LinkState::Off: return "GPS выключен";
    case LinkState::Connecting: return "Подключение: " + what_ + "…";
    case LinkState::Unreachable: return "Нет связи: " + what_ + (why_.empty() ? "" : " (" + why_ + ")");
    case LinkState::NoReceiver: return "gpsd работает, но приёмник не подключён";
    case LinkState::Lost: return "Связь с приёмником потеряна";
    case LinkState::NoFix: return "Нет фикса: приёмник ищет спутники";
    case LinkState::Fix: return mode_ >= 3 ? "Фикс 3D" : "Фикс 2D";
  }
  return {};
}

}  // namespace kestrune::gnss
