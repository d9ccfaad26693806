// The remote tile catalog: a JSON file the operator writes, checked when the server starts and
// served at /api/tiles-catalog.json.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "context.h"

namespace kestrune::server {

// Reads and checks the file; throws SettingsError naming the file and the faulty entry.
nlohmann::json load_catalog(const std::string& path);

// Checks a parsed document; throws SettingsError prefixed with `where`.
void validate_catalog(const nlohmann::json& doc, const std::string& where);

void handle_catalog(Context& ctx, const httplib::Request& req, httplib::Response& res);

}  // namespace kestrune::server
