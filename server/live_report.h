// Position reports of the participants' devices, in the two forms the server accepts:
// - the OsmAnd live-tracking form that phone tracking apps send as query or form parameters:
//   id (or deviceid), lat, lon (degrees; or location=lat,lon), timestamp (Unix seconds,
//   milliseconds, or a date-time text), speed (knots), altitude (metres), batt (percent);
// - JSON: {"deviceId", "lat", "lon", "speed" (km/h), "altitude" (m), "battery" (%),
//   "timestamp" (ISO 8601 text or Unix milliseconds)}, or the tracking SDK's own document
//   {"device_id", "location": {"timestamp", "coords": {latitude, longitude, speed (m/s), altitude},
//   "battery": {"level" (0 to 1)}}}.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <variant>

#include "store.h"

namespace kestrune::server {

// A position, or the Russian text of what is wrong with the report.
using ParsedReport = std::variant<LivePosition, std::string>;

// 1 to 64 bytes of UTF-8, no control characters.
bool valid_device_id(const std::string& id);

ParsedReport parse_osmand_report(const std::multimap<std::string, std::string>& params, int64_t now);
ParsedReport parse_json_report(const nlohmann::json& body, int64_t now);

}  // namespace kestrune::server
