/*
 * Compresses a text into gzip form in memory, and decides from an Accept-Encoding value whether a
 * client takes that form. The two functions are independent; accepts_gzip walks the
 * comma-separated items in lower case and stops at the first one that allows gzip.
 */
#include "gzip_text.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace kestrune::server {

std::string gzip_text(const std::string& text) {
  z_stream z{};
  // 15 bits of window, +16 for the gzip header and trailer.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib: deflateInit2 failed");
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH has room to end
  // the stream; total_out then cuts the string to what was written.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Checked after deflateEnd, so zlib's state is freed on the failing path too.
  if (r != Z_STREAM_END) throw std::runtime_error("zlib: deflate did not finish");
  return out;
}

bool accepts_gzip(const std::string& accept_encoding) {
  std::string v = accept_encoding;
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t start = 0;
  while (start < v.size()) {
    size_t comma = v.find(',', start);
    if (comma == std::string::npos) comma = v.size();
    std::string item = v.substr(start, comma - start);
    start = comma + 1;
    item.erase(std::remove_if(item.begin(), item.end(), [](unsigned char c) { return std::isspace(c); }), item.end());
    size_t semi = item.find(';');
    std::string coding = item.substr(0, semi);
    if (coding != "gzip" && coding != "x-gzip" && coding != "*") continue;
    if (semi == std::string::npos) return true;
    // q=0.5 is accepted, because the search for anything but 0 and the dot finds the 5.
    std::string param = item.substr(semi + 1);
    // q=0, q=0.0, q=0.00, q=0.000: refused.
    if (param.rfind("q=", 0) == 0 && param.find_first_not_of("0.", 2) == std::string::npos) continue;
    return true;
  }
  return false;
}

}  // namespace kestrune::server
