// The host's commands check_app_update and install_app_update. The work (HTTP, verifying,
// replacing the program) runs through `offload` off the main loop; progress is reported
// through `emit_progress`, which may be called from that worker.
#pragma once

#include <functional>
#include <string>

#include "bridge.h"
#include "fs_service.h"
#include "update_http.h"

namespace kestrune {

struct UpdateSettings {
  std::string endpoint;    // base address; the manifest is <endpoint>/releases/latest.json
  std::string public_key;  // minisign key (update_minisign.h)
  std::string current_version;
  HttpOptions http;
  // The manifest is small: a server that takes the connection and does not answer within
  // this is reported rather than waited on (the download has only the stall limit).
  long check_timeout_s = 15;
};

struct UpdateHost {
  Offload offload;
  std::function<void(const nlohmann::json& payload)> emit_progress;  // "update-progress"
  std::function<std::string()> image_path;                           // the program file an update replaces
  std::function<std::string()> downloads_dir;                        // where a package is kept when it cannot be
  std::function<bool(const std::string& path)> can_replace;          // may the user replace the program?
};

void install_update_commands(Commands& commands, UpdateSettings settings, UpdateHost host);

}  // namespace kestrune
