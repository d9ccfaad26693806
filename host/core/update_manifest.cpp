/*
 * Decides from the feed's JSON whether there is a release to offer, and holds the rule for which
 * addresses the updater may contact. Reading a manifest touches no network and does not check the
 * package address; run() in update_http.cpp applies check_update_url when a request is made.
 */
#include "update_manifest.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include "update_version.h"

namespace kestrune {
namespace {

using json = nlohmann::json;

// A missing key and a value that is not a string both give nothing, so the caller decides whether
// the field is required.
std::optional<std::string> optional_text(const json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

}  // namespace

std::optional<UpdateOffer> read_manifest(std::string_view json_text, std::string_view current,
                                         const std::string& platform) {
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value and gets
  // the same message as a wrong shape.
  json doc = json::parse(json_text.begin(), json_text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw UpdateError(kManifestInvalid);
  std::optional<std::string> version = optional_text(doc, "version");
  if (!version || normalize_version(*version).empty()) throw UpdateError(kManifestInvalid);
  // Tested before the platforms, so a release that is not newer means "no update" even when it has
  // no package for this system. An equal version counts as not newer.
  if (compare_versions(*version, current) <= 0) return std::nullopt;

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) throw UpdateError(kManifestInvalid);
  auto entry = platforms->find(platform);
  if (entry == platforms->end() || !entry->is_object()) {
    throw UpdateError("В выпуске " + *version + " нет пакета для этой системы (" + platform + ")");
  }
  UpdateOffer offer;
  offer.version = *version;
  offer.date = optional_text(doc, "pub_date");
  offer.body = optional_text(doc, "notes");
  if (offer.body && offer.body->empty()) offer.body.reset();
  std::optional<std::string> url = optional_text(*entry, "url"), signature = optional_text(*entry, "signature");
  if (!url || url->empty() || !signature || signature->empty()) throw UpdateError(kManifestInvalid);
  offer.url = *url;
  offer.signature = *signature;
  return offer;
}

// All trailing slashes go first, so an endpoint ending in "/feed//" gives
// "/feed/releases/latest.json".
std::string manifest_url(std::string endpoint) {
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  return endpoint + "/releases/latest.json";
}

void check_update_url(const std::string& url, bool allow_loopback_http, const char* what) {
  gchar* scheme = nullptr;
  gchar* host = nullptr;
  bool parsed = g_uri_split_network(url.c_str(), G_URI_FLAGS_NONE, &scheme, &host, nullptr, nullptr);
  bool https = parsed && scheme && g_ascii_strcasecmp(scheme, "https") == 0;
  bool http = parsed && scheme && g_ascii_strcasecmp(scheme, "http") == 0;
  // Copied before g_free releases the parser's string. A failed parse leaves it empty and both
  // flags false, so the address is refused.
  std::string h = parsed && host ? host : "";
  g_free(scheme);
  g_free(host);
  if (https && !h.empty()) return;
  if (http && allow_loopback_http && is_loopback_host(h)) return;
  throw UpdateError(std::string(what) + " должен быть защищённым (https): " + (url.empty() ? "не задан" : url));
}

}  // namespace kestrune
