/*
 * Turns gpsd's lines into two pieces of kept state, the latest fix and the set of open devices,
 * and tells the caller by the returned kind which of them was updated. Small helpers read a key by
 * type and give NaN, -1 or an empty string when it is missing or of another type. Position and
 * satellite reports arrive separately but share one fix, so each leaves the other's values in
 * place.
 */
#include "gpsd_json.h"

#include <algorithm>

namespace kestrune::gnss {
namespace {

using json = nlohmann::json;

double num(const json& o, const char* name) {
  auto it = o.find(name);
  if (it == o.end() || !it->is_number()) return NAN;
  double v = it->get<double>();
  return std::isfinite(v) ? v : NAN;
}

int count(const json& o, const char* name) {
  auto it = o.find(name);
  return it != o.end() && it->is_number_integer() && it->get<long long>() >= 0 ? static_cast<int>(it->get<long long>())
                                                                               : -1;
}

std::string text(const json& o, const char* name) {
  auto it = o.find(name);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "activated" is the time gpsd opened the device (text, or seconds in old versions); a
// DEVICE report without it, or with 0, tells that the device was closed.
bool activated(const json& device) {
  auto it = device.find("activated");
  if (it == device.end()) return false;
  if (it->is_string()) return !it->get<std::string>().empty();
  return it->is_number() && it->get<double>() > 0;
}

}  // namespace

GpsdReport GpsdReader::feed(std::string_view line) {
  // The last argument turns exceptions off: broken text comes back as a discarded value.
  json o = json::parse(line.begin(), line.end(), nullptr, false);
  if (o.is_discarded() || !o.is_object()) return GpsdReport::Refused;
  const std::string cls = text(o, "class");
  if (cls == "TPV") {
    int mode = count(o, "mode");
    // A missing mode reads as -1 and is refused too; fix_ is still untouched here.
    if (mode < 0 || mode > 3) return GpsdReport::Refused;
    Fix fix;
    fix.mode = mode;
    // Only the satellite counts carry over; the rest starts unknown, so old values don't linger.
    fix.sats_used = fix_.sats_used;
    fix.sats_seen = fix_.sats_seen;
    fix.time = text(o, "time");
    if (mode >= 2) {
      fix.lat = num(o, "lat");
      fix.lon = num(o, "lon");
      // The tests are negated so that NaN fails them as well. One bad coordinate drops both:
      // latitude 91 leaves no position, and the mode falls to 1 below.
      if (!(std::fabs(fix.lat) <= 90) || !(std::fabs(fix.lon) <= 180)) fix.lat = fix.lon = NAN;
      fix.alt = num(o, "altMSL");
      if (!std::isfinite(fix.alt)) fix.alt = num(o, "alt");  // gpsd before 3.20
      fix.speed = num(o, "speed");
      fix.course = num(o, "track");
      fix.accuracy = num(o, "eph");
      double epx = num(o, "epx"), epy = num(o, "epy");
      // Without eph the larger axis error stands in: epx 3 and epy 5 give 5.
      if (!std::isfinite(fix.accuracy) && std::isfinite(epx) && std::isfinite(epy)) fix.accuracy = std::max(epx, epy);
      if (!fix.has_position()) fix.mode = 1;
    }
    fix_ = fix;
    return GpsdReport::Position;
  }
  if (cls == "SKY") {
    int used = count(o, "uSat"), seen = count(o, "nSat");
    auto sats = o.find("satellites");
    if (sats != o.end() && sats->is_array() && (used < 0 || seen < 0)) {
      // Both counts come from the list, even if one was given, so they agree: three entries, two
      // of them used, give seen 3 and used 2.
      seen = static_cast<int>(sats->size());
      used = 0;
      for (const json& s : *sats) {
        if (s.is_object() && s.value("used", false) == true) ++used;
      }
    }
    if (used < 0 && seen < 0) return GpsdReport::Nothing;  // a SKY with DOPs only
    fix_.sats_used = used;
    fix_.sats_seen = seen;
    return GpsdReport::Satellites;
  }
  if (cls == "DEVICES") {
    auto list = o.find("devices");
    if (list == o.end() || !list->is_array()) return GpsdReport::Refused;
    // DEVICES is the full list and replaces the set; DEVICE adds or removes one path.
    devices_.clear();
    for (const json& d : *list) {
      if (d.is_object()) devices_.insert(text(d, "path"));
    }
    // From now on receivers() gives a real count, zero included.
    known_ = true;
    return GpsdReport::Receivers;
  }
  if (cls == "DEVICE") {
    const std::string path = text(o, "path");
    if (path.empty()) return GpsdReport::Refused;
    if (activated(o)) devices_.insert(path);
    else devices_.erase(path);
    known_ = true;
    return GpsdReport::Receivers;
  }
  if (cls.empty()) return GpsdReport::Refused;
  return GpsdReport::Nothing;  // VERSION, WATCH, ERROR and the rest
}

}  // namespace kestrune::gnss
