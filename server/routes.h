// Every path of the server on one httplib::Server, with CORS, the request log and JSON errors.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "context.h"

namespace kestrune::server {

using LogSink = std::function<void(const std::string& line)>;

void install_routes(httplib::Server& server, Context& ctx, LogSink log);

}  // namespace kestrune::server
