/*
 * Serves the page's files from a table of Brotli streams held in memory. A request path is first
 * turned into a key, the key is looked up in the table, and the entry found is decompressed to its
 * recorded size and paired with a MIME type taken from the key's ending. The functions keep no
 * state between calls, so each lookup decompresses anew.
 */
#include "assets.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstring>
#include <stdexcept>

namespace kestrune {

std::string mime_for(std::string_view key) {
  struct Row {
    const char* ext;
    const char* mime;
  };
  static const Row kRows[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const Row& r : kRows) {
    // The length test comes first because key.size() - n is unsigned and would wrap for a key
    // shorter than the extension. The match is case-sensitive: "/a.PNG" falls through to
    // application/octet-stream.
    std::size_t n = std::strlen(r.ext);
    if (key.size() >= n && key.compare(key.size() - n, n, r.ext) == 0) return r.mime;
  }
  return "application/octet-stream";
}

std::optional<std::string> asset_key_for_path(std::string_view path) {
  // "/app.js?v=2" becomes "/app.js". Percent escapes are not decoded, so a key must match the path
  // as sent.
  std::size_t cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/") return std::string("/index.html");
  if (path.front() != '/') return std::nullopt;
  return std::string(path);
}

std::optional<Asset> load_asset(const AssetTable& table, std::string_view key) {
  for (std::size_t i = 0; i < table.count; ++i) {
    const AssetEntry& e = table.entries[i];
    if (key == e.key) {
      return Asset{brotli_decompress(e.data, e.compressed_size, e.size), mime_for(key)};
    }
  }
  return std::nullopt;
}

std::string brotli_compress(std::string_view input, int quality) {
  std::size_t out_size = BrotliEncoderMaxCompressedSize(input.size());
  // A bound of 0 means the encoder could not give one; the input size and 1,024 bytes are tried
  // instead.
  if (out_size == 0) out_size = input.size() + 1024;
  std::string out(out_size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                             reinterpret_cast<const uint8_t*>(input.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("Brotli compression failed");
  }
  // The encoder took out_size as the room available and left in it the length written.
  out.resize(out_size);
  return out;
}

std::string brotli_decompress(const unsigned char* data, std::size_t size, std::size_t expected_size) {
  std::string out(expected_size, '\0');
  std::size_t out_size = expected_size;
  // One extra byte of room would hide a stream longer than announced; exact size is required.
  BrotliDecoderResult r = BrotliDecoderDecompress(size, data, &out_size, reinterpret_cast<uint8_t*>(out.data()));
  // A stream shorter than announced decodes without error, so the length is compared as well: 90
  // bytes where 100 were announced is damage.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != expected_size) {
    throw std::runtime_error("damaged embedded asset");
  }
  return out;
}

}  // namespace kestrune
