// Version texts as the update feed and the about window write them ("v0.9.0", "0.8.2-rc1").
#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// Trimmed, one leading "v"/"V" dropped, cut at the first white space.
std::string normalize_version(std::string_view value);

// 1 when a is newer than b, -1 when older, 0 when equal. Everything from the first "-" is
// ignored; parts that are not numbers count as 0, missing parts as 0 (v1.2 == 1.2.0).
int compare_versions(std::string_view a, std::string_view b);

}  // namespace kestrune
