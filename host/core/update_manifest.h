// The update feed's manifest (GET <endpoint>/releases/latest.json):
//   {"version": "0.9.0", "notes": "...", "pub_date": "2025-03-05T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig file>"}}}
// Platform keys are "<os>-<cpu>"; this host reads kUpdatePlatformKey.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "update_error.h"

namespace kestrune {

inline constexpr const char* kUpdatePlatformKey = "linux-x86_64";
inline constexpr const char* kManifestInvalid = "Сервер обновлений прислал неверное описание выпуска";

struct UpdateOffer {
  std::string version;
  std::optional<std::string> date;  // pub_date exactly as written, when a text
  std::optional<std::string> body;  // notes, when a non-empty text
  std::string url;
  std::string signature;
};

// The offer when the manifest's version is newer than `current`, nothing when it is not.
// Throws UpdateError for a manifest that is not valid or has no entry for `platform`.
std::optional<UpdateOffer> read_manifest(std::string_view json_text, std::string_view current,
                                         const std::string& platform = kUpdatePlatformKey);

// The manifest's address: the endpoint with "/releases/latest.json" appended.
std::string manifest_url(std::string endpoint);

// Throws UpdateError unless `url` is HTTPS, or plain http to a loopback address when
// `allow_loopback_http` (test runs only). `what` names the address in the message.
void check_update_url(const std::string& url, bool allow_loopback_http, const char* what);

}  // namespace kestrune
