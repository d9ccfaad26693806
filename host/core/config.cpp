/*
 * Finds the configuration files, checks each and folds them into one JSON object. config_sources
 * gives the order, lowest priority first; load_config must keep that order, since merge_config
 * lets the later document win. Each document is validated before it is merged, so a fault is
 * reported against the file that holds it.
 */
#include "config.h"

#include <glib.h>

#include <fstream>
#include <sstream>

#include "build_info.h"

namespace kestrune {
namespace {

const char* const kEndpointKeys[] = {
    "site", "mail", "makerSite", "makerTileServer", "syncServer", "monitoringServer", "nominatim", "osrm"};
const char* const kStringMaps[] = {"tileHosts", "tileKeys"};

bool file_exists(const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_EXISTS); }

}  // namespace

std::vector<ConfigSource> config_sources(const std::string& exe_dir, const std::optional<std::string>& cli_path) {
  std::vector<ConfigSource> out;
  // The installed default: the first that exists of the build tree, the relocated
  // prefix, and the prefix the build was configured for.
  const std::string defaults[] = {exe_dir + "/config.json", exe_dir + "/../share/kestrune/config.json",
                                  std::string(build::kInstalledDataDir) + "/config.json"};
  for (const std::string& d : defaults) {
    // One installed default is taken at most: a config.json beside the executable hides the two
    // others rather than being merged with them.
    if (file_exists(d)) {
      out.push_back({d, false});
      break;
    }
  }
  out.push_back({std::string(g_get_user_config_dir()) + "/kestrune/config.json", false});
  // An empty variable counts as unset. Whether the named file exists is left to load_config, which
  // fails on a missing required file.
  if (const char* env = g_getenv("KESTRUNE_CONFIG"); env && *env) out.push_back({env, true});
  if (cli_path) out.push_back({*cli_path, true});
  return out;
}

void validate_config(const nlohmann::json& doc, const std::string& file) {
  if (!doc.is_object()) throw ConfigError(file, "the configuration must be a JSON object");
  for (const char* key : kEndpointKeys) {
    // contains() must come first: operator[] on a const JSON object is undefined for a missing
    // key. Keys outside the two lists pass unchecked.
    if (doc.contains(key) && !doc[key].is_string()) {
      throw ConfigError(file, std::string("\"") + key + "\" must be a string");
    }
  }
  for (const char* key : kStringMaps) {
    if (!doc.contains(key)) continue;
    if (!doc[key].is_object()) throw ConfigError(file, std::string("\"") + key + "\" must be an object");
    for (auto it = doc[key].begin(); it != doc[key].end(); ++it) {
      if (!it.value().is_string()) {
        throw ConfigError(file, std::string("\"") + key + "." + it.key() + "\" must be a string");
      }
    }
  }
}

void merge_config(nlohmann::json& base, const nlohmann::json& over) {
  for (auto it = over.begin(); it != over.end(); ++it) {
    // Two objects merge, everything else is replaced whole, arrays and null included. Over
    // {"tileHosts": {"a": "x"}}, the document {"tileHosts": {"b": "y"}} leaves both a and b.
    if (it.value().is_object() && base.contains(it.key()) && base[it.key()].is_object()) {
      merge_config(base[it.key()], it.value());
    } else {
      base[it.key()] = it.value();
    }
  }
}

nlohmann::json load_config(const std::vector<ConfigSource>& sources, std::vector<std::string>* used) {
  nlohmann::json merged = nlohmann::json::object();
  for (const ConfigSource& src : sources) {
    std::ifstream in(src.path, std::ios::binary);
    if (!in) {
      // An optional file that exists but cannot be opened is an error too; just its absence is
      // passed over.
      if (src.required || file_exists(src.path)) throw ConfigError(src.path, "cannot be read");
      continue;
    }
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json doc;
    try {
      doc = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::parse_error& e) {
      throw ConfigError(src.path, std::string("not valid JSON: ") + e.what());
    }
    validate_config(doc, src.path);
    merge_config(merged, doc);
    if (used) used->push_back(src.path);
  }
  return merged;
}

}  // namespace kestrune
