#pragma once
#include <string>
#include <string_view>

namespace kestrune {
// Decodes standard base64 (padding optional); throws std::invalid_argument on bad input.
std::string base64_decode(std::string_view text);
// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);
}  // namespace kestrune
