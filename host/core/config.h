// Installation configuration: endpoints, tile hosts and tile-service keys.
// Files are read in rising priority and merged key by key (objects deep, other values
// replaced), so a user file need only name what it changes:
//   1. the installed default (<prefix>/share/kestrune/config.json, found beside the
//      executable first: <exe dir>/config.json, <exe dir>/../share/kestrune/config.json)
//   2. the user's file $XDG_CONFIG_HOME/kestrune/config.json (~/.config/kestrune/config.json)
//   3. the file named by $KESTRUNE_CONFIG
//   4. the file named by --config
// A file of steps 3 and 4 must exist; any file that exists must be valid.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune {

struct ConfigError : std::runtime_error {
  ConfigError(const std::string& file, const std::string& what) : std::runtime_error(file + ": " + what), file(file) {}
  std::string file;
};

struct ConfigSource {
  std::string path;
  bool required;  // a missing required file is an error, a missing optional one is skipped
};

// Lookup order for this process (lowest priority first).
std::vector<ConfigSource> config_sources(const std::string& exe_dir, const std::optional<std::string>& cli_path);

// Reads and merges the sources; throws ConfigError naming the file on any fault.
nlohmann::json load_config(const std::vector<ConfigSource>& sources, std::vector<std::string>* used = nullptr);

// Checks the shape of one document: an object whose known keys have the right types.
void validate_config(const nlohmann::json& doc, const std::string& file);

void merge_config(nlohmann::json& base, const nlohmann::json& over);

}  // namespace kestrune
