// The serving process: binds the address (refusing one that is in use), answers until SIGINT or
// SIGTERM and takes SIGHUP as "reopen the log, reload the certificate".
#pragma once

#include "context.h"

namespace kestrune::server {

// Returns the exit code; throws SettingsError when the address or the certificate is unusable.
int serve_http(Context& ctx);

}  // namespace kestrune::server
