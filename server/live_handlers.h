// Live positions: device reports in and the device list out.
#pragma once

#include <httplib.h>

#include "context.h"
#include "live_list.h"

namespace kestrune::server {

// OsmAnd form (GET or POST, query or form parameters) or a JSON POST; see live_report.h.
void handle_report(Context& ctx, const httplib::Request& req, httplib::Response& res);

// A device's report token, handed out once per device id: {"deviceId"} as JSON, or ?id= / ?deviceId=.
// {"ok": true, "deviceId", "token"}; 409 when the id is taken.
void handle_live_register(Context& ctx, const httplib::Request& req, httplib::Response& res);

// {"ok": true, "devices": [{deviceId, name, lat, lon, speed, altitude, battery, lastUpdate, status}]}
// (see device_list_text), with an ETag; If-None-Match with that tag answers 304.
void handle_devices(Context& ctx, const httplib::Request& req, httplib::Response& res);

}  // namespace kestrune::server
