/*
 * Converts paths between raw bytes and valid UTF-8 text, in both directions, by walking the input
 * one character at a time. Both directions use next_char, so they agree on where a character ends
 * and which bytes are invalid. A third conversion, for messages, loses information and has no way
 * back.
 */
#include "path_text.h"

#include <glib.h>

namespace kestrune {
namespace {

constexpr gunichar kRawByteBase = 0xEF00;  // U+EF80..U+EFFF stand for the bytes 0x80..0xFF

bool is_raw_byte_char(gunichar c) { return c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF; }

// The character at p and its length in bytes; a byte that does not start a valid sequence
// gives nothing (-1). NUL counts as a character of its own.
gunichar next_char(const char* p, const char* end, std::size_t& len) {
  // Settled before GLib is asked, so an embedded NUL passes through as one ordinary byte.
  if (*p == '\0') {
    len = 1;
    return 0;
  }
  gunichar c = g_utf8_get_char_validated(p, end - p);
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
    len = 1;
    return static_cast<gunichar>(-1);
  }
  len = static_cast<std::size_t>(g_utf8_next_char(p) - p);
  return c;
}

// Byte 0xCF becomes U+EFCF. The buffer is not NUL-terminated, hence the explicit length.
void append_raw_byte(std::string& out, unsigned char b) {
  char buf[6];
  out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(kRawByteBase + b, buf)));
}

}  // namespace

std::string path_to_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const char* end = bytes.data() + bytes.size();
  for (const char* p = bytes.data(); p < end;) {
    std::size_t len = 0;
    gunichar c = next_char(p, end, len);
    // A real U+EF80 (bytes EE BE 80) is escaped as U+EFEE U+EFBE U+EF80; copied as it is, it would
    // decode to the single byte 0x80.
    if (c == static_cast<gunichar>(-1) || is_raw_byte_char(c)) {
      for (std::size_t i = 0; i < len; ++i) append_raw_byte(out, static_cast<unsigned char>(p[i]));
    } else {
      out.append(p, len);
    }
    p += len;
  }
  return out;
}

std::string path_from_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) {
    std::size_t len = 0;
    gunichar c = next_char(p, end, len);
    if (c != static_cast<gunichar>(-1) && is_raw_byte_char(c)) out.push_back(static_cast<char>(c - kRawByteBase));
    else out.append(p, len);
    p += len;
  }
  return out;
}

std::string path_for_display(std::string_view bytes) {
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

}  // namespace kestrune
