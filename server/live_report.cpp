/*
 * Turns a device's report, as form parameters or JSON, into a LivePosition or an error text. Each
 * parser picks out its fields and converts them to km/h, percent and Unix milliseconds, then
 * passes the result to finish, which checks the ranges and settles the fix time. No state is kept
 * between calls, and the current time comes from the caller.
 */
#include "live_report.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "clock.h"
#include "utf8.h"

namespace kestrune::server {

using nlohmann::json;

namespace {

// Kilometres per hour in one knot: a reported speed of 10 becomes 18.52.
constexpr double kKnotKmh = 1.852;
constexpr int64_t kFutureSlackMs = 5 * 60 * 1000;
// Fix times outside 2000-01-01 .. a day ahead are refused: a year-292278994 time would keep a
// device "online" for good, and nothing reports from before 2000.
constexpr int64_t kEarliestFixMs = 946684800000;
constexpr int64_t kLatestAheadMs = 24 * 3600 * 1000;
// Beyond any sane time, and still far inside int64 milliseconds.
constexpr double kTimeCeilingMs = 1e15;

// The whole text must be one finite number. strtod stops at the first character it cannot use, so
// "12abc" fails the end test, and "inf" or "nan", which it does accept, fail isfinite.
std::optional<double> number_text(const std::string& s) {
  if (s.empty() || s.size() > 64) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Unix seconds or milliseconds (told apart by size), else a date-time text.
std::optional<int64_t> timestamp_text(const std::string& s) {
  if (auto n = number_text(s)) {
    // 1700000000 is below 1e11 and becomes 1700000000000, while 1700000000000 stays as it is. Read
    // as seconds, 1e11 lies beyond the year 5000; read as milliseconds, it is in 1973.
    double ms = *n < 1e11 ? *n * 1000.0 : *n;
    // Checked before the cast, because converting a double outside the int64 range is undefined.
    if (ms < 0 || ms > kTimeCeilingMs) return std::nullopt;
    return static_cast<int64_t>(ms);
  }
  return parse_iso_utc(s);
}

// Checks ranges and settles the time; the error text when something is out of range.
ParsedReport finish(LivePosition p, std::optional<int64_t> fix, int64_t now) {
  if (!valid_device_id(p.id)) return std::string("Нужен идентификатор устройства (id) до 64 знаков");
  // Written as "not inside" rather than "outside", so a NaN, which fails every comparison, is
  // refused too. The checks below follow the same form.
  if (!(p.lat >= -90 && p.lat <= 90) || !(p.lon >= -180 && p.lon <= 180))
    return std::string("Широта и долгота вне допустимых пределов");
  if (p.speed_kmh && !(*p.speed_kmh >= 0 && *p.speed_kmh < 3000)) return std::string("Скорость вне пределов");
  if (p.battery && !(*p.battery >= 0 && *p.battery <= 100)) return std::string("Заряд батареи вне пределов 0–100");
  if (p.altitude && !(*p.altitude > -20000 && *p.altitude < 100000)) return std::string("Высота вне пределов");
  if (fix && (*fix < kEarliestFixMs || *fix > now + kLatestAheadMs))
    return std::string("Время отчёта вне допустимых пределов: от 2000 года до суток вперёд");
  // A device clock ahead of ours would keep the device "online" forever.
  p.fix_ms = (!fix || *fix > now + kFutureSlackMs) ? now : std::min(*fix, now);
  // fix_ms is never later than now: a missing time and one up to a day ahead both become now,
  // while a past time is kept.
  return p;
}

// Null when the key is absent; otherwise a pointer into params, valid only as long as params is.
const std::string* param(const std::multimap<std::string, std::string>& params, const char* key) {
  auto it = params.find(key);
  return it == params.end() ? nullptr : &it->second;
}

// An absent or null field is simply empty. A wrong type also gives empty but sets the flag, which
// is never cleared here, so one flag can gather the faults of many reads.
std::optional<double> json_number(const json& obj, const char* key, bool* wrong) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) {
    *wrong = true;
    return std::nullopt;
  }
  double v = it->get<double>();
  if (!std::isfinite(v)) *wrong = true;
  return v;
}

}  // namespace

bool valid_device_id(const std::string& id) {
  // The limit is in bytes: 32 Cyrillic letters of two bytes each already fill it.
  if (id.empty() || id.size() > 64) return false;
  // With a signed char, bytes from 0x80 up would be negative and refused as control characters.
  for (unsigned char c : id)
    if (c < 0x20 || c == 0x7f) return false;
  return valid_utf8(id);
}

ParsedReport parse_osmand_report(const std::multimap<std::string, std::string>& params, int64_t now) {
  LivePosition p;
  const std::string* id = param(params, "id");
  if (!id) id = param(params, "deviceid");
  if (id) p.id = *id;
  std::optional<double> lat, lon;
  if (auto v = param(params, "lat")) lat = number_text(*v);
  if (auto v = param(params, "lon")) lon = number_text(*v);
  // Used only when neither lat nor lon gave a number. "55.75,37.62" splits at the first comma; a
  // third part would stay in the longitude text and make it unreadable.
  if (auto loc = param(params, "location"); loc && !lat && !lon) {
    auto comma = loc->find(',');
    if (comma != std::string::npos) {
      lat = number_text(loc->substr(0, comma));
      lon = number_text(loc->substr(comma + 1));
    }
  }
  if (!lat || !lon) return std::string("Нужны числа lat и lon");
  p.lat = *lat;
  p.lon = *lon;
  // The optional numbers share one rule: absent or empty leaves the field unset, unreadable text
  // refuses the report, and the rest is multiplied by the scale.
  struct Field {
    const char* key;
    std::optional<double>* out;
    double scale;
  } fields[] = {{"speed", &p.speed_kmh, kKnotKmh}, {"altitude", &p.altitude, 1.0}, {"batt", &p.battery, 1.0}};
  for (auto& f : fields) {
    if (auto v = param(params, f.key); v && !v->empty()) {
      auto n = number_text(*v);
      if (!n) return std::string("Поле ") + f.key + " должно быть числом";
      *f.out = *n * f.scale;
    }
  }
  std::optional<int64_t> fix;
  if (auto v = param(params, "timestamp"); v && !v->empty()) {
    fix = timestamp_text(*v);
    if (!fix) return std::string("Поле timestamp не читается как время");
  }
  return finish(p, fix, now);
}

// The presence of "location" chooses the nested form; without it the fields are read from the top
// level.
ParsedReport parse_json_report(const json& body, int64_t now) {
  if (!body.is_object()) return std::string("Тело запроса должно быть объектом JSON");
  LivePosition p;
  bool wrong = false;
  std::optional<int64_t> fix;
  // A whole-number id is taken as its decimal text, 42 as "42"; other types, null included, set
  // wrong.
  auto read_id = [&](const char* key) {
    auto it = body.find(key);
    if (it == body.end()) return;
    if (it->is_string()) p.id = it->get<std::string>();
    else if (it->is_number_integer()) p.id = std::to_string(it->get<int64_t>());
    else wrong = true;
  };
  // Numbers here are milliseconds only, unlike in the form: 1700000000 would be January 1970,
  // which finish refuses as too early.
  auto read_time = [&](const json& obj) {
    auto it = obj.find("timestamp");
    if (it == obj.end() || it->is_null()) return;
    if (it->is_string()) fix = parse_iso_utc(it->get<std::string>());
    else if (it->is_number() && it->get<double>() >= 0 && it->get<double>() <= kTimeCeilingMs)
      fix = static_cast<int64_t>(it->get<double>());
    if (!fix) wrong = true;
  };
  auto loc = body.find("location");
  if (loc != body.end()) {
    read_id("device_id");
    if (!loc->is_object()) return std::string("Поле location должно быть объектом");
    auto coords = loc->find("coords");
    if (coords == loc->end() || !coords->is_object()) return std::string("Нужен объект location.coords");
    auto lat = json_number(*coords, "latitude", &wrong), lon = json_number(*coords, "longitude", &wrong);
    if (!lat || !lon || wrong) return std::string("Нужны числа latitude и longitude");
    p.lat = *lat;
    p.lon = *lon;
    if (auto s = json_number(*coords, "speed", &wrong); s && *s >= 0) p.speed_kmh = *s * 3.6;  // -1: unknown
    p.altitude = json_number(*coords, "altitude", &wrong);
    auto batt = loc->find("battery");
    // The level is a fraction, so 0.85 becomes 85 percent; a negative one leaves the battery
    // unset.
    if (batt != loc->end() && batt->is_object())
      if (auto level = json_number(*batt, "level", &wrong); level && *level >= 0) p.battery = *level * 100.0;
    read_time(*loc);
  } else {
    read_id("deviceId");
    auto lat = json_number(body, "lat", &wrong), lon = json_number(body, "lon", &wrong);
    if (!lat || !lon) return std::string("Нужны числа lat и lon");
    p.lat = *lat;
    p.lon = *lon;
    p.speed_kmh = json_number(body, "speed", &wrong);
    p.altitude = json_number(body, "altitude", &wrong);
    p.battery = json_number(body, "battery", &wrong);
    read_time(body);
  }
  // Without this test an optional field of the wrong type would pass as if it had not been sent.
  if (wrong) return std::string("Поле отчёта неверного типа");
  return finish(p, fix, now);
}

}  // namespace kestrune::server
