/*
 * Reads the system clock as milliseconds and converts such values to and from ISO text. Both
 * conversions go through a std::tm of UTC fields and carry the milliseconds separately, since
 * std::tm has none. No state is kept between calls.
 */
#include "clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kestrune::server {

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string iso_utc(int64_t ms) {
  // Rounds down before 1970 so the fraction stays within 0 to 999: -1 gives second -1 and 999 ms.
  std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  int frac = static_cast<int>(ms - static_cast<int64_t>(secs) * 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  if (frac == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
  }
  return buf;
}

std::optional<int64_t> parse_iso_utc(const std::string& text) {
  int y, mo, d, h, mi, s, used = 0;
  // The skipped separator and %n do not count as conversions, hence 6.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6)
    return std::nullopt;
  // Second 60 admits a leap second; timegm carries it, or a day past the month's end, forward.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  size_t i = static_cast<size_t>(used);
  int64_t frac_ms = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    int digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Digits after the third are dropped, not rounded; ".5" is scaled below to 500.
      if (digits < 3) frac_ms = frac_ms * 10 + (text[i] - '0');
      ++digits;
      ++i;
    }
    if (digits == 0) return std::nullopt;
    for (int k = digits; k < 3; ++k) frac_ms *= 10;
  }
  int64_t offset_min = 0;
  if (i < text.size()) {
    char c = text[i];
    if (c == 'Z' || c == 'z') {
      ++i;
    } else if (c == '+' || c == '-') {
      int oh, om, n = 0;
      if (std::sscanf(text.c_str() + i + 1, "%2d:%2d%n", &oh, &om, &n) != 2) return std::nullopt;
      // Local time is ahead of UTC for "+", so the offset is subtracted at the end: 02:30+03:00
      // becomes 23:30Z the day before.
      offset_min = (oh * 60 + om) * (c == '+' ? 1 : -1);
      i += 1 + static_cast<size_t>(n);
    }
  }
  if (i != text.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  int64_t secs = static_cast<int64_t>(timegm(&tm));
  return (secs - offset_min * 60) * 1000 + frac_ms;
}

}  // namespace kestrune::server
