#pragma once
#include <string>
#include <string_view>

namespace kestrune {
// Decodes standard base64 (padding optional); throws std::invalid_argument on bad input.
std::string base64_decode(std::string_view text);
}  // namespace kestrune
