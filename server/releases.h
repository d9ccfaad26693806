// The update feed: /releases/latest.json and the packages beside it in the releases folder.
// `kestrune-server release` copies a package there and writes the manifest.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "context.h"

namespace kestrune::server {

// The manifest's key for this system's builds (the desktop updater looks up the same key).
constexpr const char* kLinuxX64Platform = "linux-x86_64";

struct ReleaseRequest {
  std::string package_path;
  std::string version;
  std::string signature;  // a signature file (its whole text is base64-encoded) or base64 text
  std::string notes;
  std::string base_url;         // the server's public address; empty: the settings' publicUrl
  std::string public_key_path;  // the minisign public key file; empty: the settings' key
  bool force = false;           // publish a version older than the one published
};

// Checks the signature against the maker's public key, the version against the one published
// (no downgrade without `force`) and the address (https, or http on loopback only); then
// copies the package and writes latest.json, each through a temporary file and a rename;
// gives the manifest. Throws SettingsError with a Russian text on any fault.
nlohmann::json publish_release(const Settings& s, const ReleaseRequest& r, int64_t now);

// Whether `name` may be served from the releases folder: one plain file name.
bool safe_package_name(const std::string& name);

void handle_latest(Context& ctx, const httplib::Request& req, httplib::Response& res);
void handle_package(Context& ctx, const httplib::Request& req, httplib::Response& res);

}  // namespace kestrune::server
