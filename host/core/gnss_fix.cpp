/*
 * Builds the page's JSON object from a fix: the mode goes in every time, other values only once
 * known.
 */
#include "gnss_fix.h"

namespace kestrune::gnss {

nlohmann::json fix_to_json(const Fix& fix) {
  nlohmann::json j = {{"mode", fix.mode}};
  auto put = [&j](const char* name, double v) {
    // The JSON library writes NaN as null, so the key is left out instead.
    if (std::isfinite(v)) j[name] = v;
  };
  put("lat", fix.lat);
  put("lon", fix.lon);
  put("alt", fix.alt);
  put("speed", fix.speed);
  put("course", fix.course);
  put("accuracy", fix.accuracy);
  if (fix.sats_used >= 0) j["satsUsed"] = fix.sats_used;
  if (fix.sats_seen >= 0) j["satsSeen"] = fix.sats_seen;
  if (!fix.time.empty()) j["time"] = fix.time;
  return j;
}

}  // namespace kestrune::gnss
