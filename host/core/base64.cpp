/*
 * Converts between bytes and base64 text by regrouping bits, 8 at a time on one side and 6 on the
 * other. Both functions are stateless, and the decoder accepts what the encoder produces.
 */
#include "base64.h"

#include <stdexcept>

namespace kestrune {

std::string base64_decode(std::string_view text) {
  static const auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Two leftover characters carry one byte and three carry two, but a single one holds just 6
  // bits.
  if (text.size() % 4 == 1) throw std::invalid_argument("bad base64 length");
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value_of(c);
    if (v < 0) throw std::invalid_argument("bad base64 character");
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    // "TW" gives 12 bits: the top 8 are 0x4D, "M", and 4 wait for the next character.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the unsigned casts a byte above 0x7F could turn negative and spoil its neighbours'
    // bits.
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
  }
  // One leftover byte "M" becomes "TQ=="; two leave a single "=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += {digits[v >> 18], digits[(v >> 12) & 63], i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=', '='};
  }
  return out;
}

}  // namespace kestrune
