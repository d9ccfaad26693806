// One position report of a GNSS receiver, whichever way it came (gpsd or NMEA), and its JSON
// form for the page. Unknown values stay NaN (numbers) or -1 (counts) and are left out of the
// JSON, so the page never mistakes "not reported" for zero.
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

namespace kestrune::gnss {

struct Fix {
  int mode = 0;                 // 0 not known, 1 no fix, 2 two-dimensional, 3 three-dimensional
  double lat = NAN, lon = NAN;  // degrees, WGS 84
  double alt = NAN;             // metres above mean sea level
  double speed = NAN;           // metres per second over ground
  double course = NAN;          // degrees from true north
  double accuracy = NAN;        // metres, horizontal
  int sats_used = -1, sats_seen = -1;
  std::string time;  // ISO 8601, UTC, as the receiver gave it

  bool has_position() const { return mode >= 2 && std::isfinite(lat) && std::isfinite(lon); }
};

nlohmann::json fix_to_json(const Fix& fix);

}  // namespace kestrune::gnss
