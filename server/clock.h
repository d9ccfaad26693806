// Wall-clock time in milliseconds since 1970 and its ISO 8601 UTC text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kestrune::server {

using Clock = std::function<int64_t()>;

int64_t now_ms();

// "2026-12-21T02:30:00Z" (milliseconds only when not zero: "...:00.250Z").
std::string iso_utc(int64_t ms);

// Reads "YYYY-MM-DD[T ]hh:mm:ss[.fff][Z|±hh:mm]" (no zone means UTC); nullopt when it is not one.
std::optional<int64_t> parse_iso_utc(const std::string& text);

}  // namespace kestrune::server
