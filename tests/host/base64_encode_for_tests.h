// Base64 both ways, for building test inputs.
#pragma once

#include <glib.h>

#include <string>

#include "base64.h"

// Encoding copies the buffer that GLib allocates before freeing it; decoding goes through the
// project's own base64_decode.
inline std::string base64_encode_for_tests(const std::string& bytes) {
  gchar* t = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = t;
  g_free(t);
  return out;
}

inline std::string base64_decode_for_tests(const std::string& text) { return kestrune::base64_decode(text); }
