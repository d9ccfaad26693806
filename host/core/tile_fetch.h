// Map tiles fetched by the host for the page. The web view refuses the page the answers of
// tile servers that send no CORS headers (most do not), so inside the host the download
// asks for its tiles here, on a worker thread, through the same libcurl client as the
// updater: http or https only, 30 s per tile at most.
#pragma once

#include <string>

#include "tile_limits.h"
#include "update_http.h"

namespace kestrune {

inline constexpr long kTileTimeoutSeconds = 30;

// Any status is an answer (its body only when 2xx); throws UpdateError on a bad address, a
// network fault or the time-out.
HttpAnswer fetch_tile(const std::string& url);

}  // namespace kestrune
