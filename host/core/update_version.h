// Version texts as the update feed and the about window write them ("v0.9.0", "0.8.2-rc1").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Trimmed, one leading "v"/"V" dropped, cut at the first white space.
std::string normalize_version(std::string_view value);

// 1 when a is newer than b, -1 when older, 0 when equal. Everything from the first "-" is
// ignored; parts that are not numbers count as 0, missing parts as 0 (v1.2 == 1.2.0).
int compare_versions(std::string_view a, std::string_view b);

// The version a package is signed for. The manifest is not signed, so only the signature's
// trusted comment can say which release a package is: one field "version:<V>", fields
// separated by tabs or spaces as in minisign's own "timestamp:…\tfile:…". Normalized as
// above; nothing when the comment names no version or more than one.
//   minisign -S -m Kestrune-0.9.0-x86_64.AppImage -t 'version:0.9.0'
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Throws UpdateError unless the trusted comment names `offered` and that version is newer
// than `current`: a genuine older package offered under a newer version is refused.
void check_signed_version(std::string_view trusted_comment, std::string_view offered, std::string_view current);

}  // namespace kestrune
