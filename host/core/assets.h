// The page's files carried inside the executable, Brotli-compressed at build time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

struct AssetEntry {
  const char* key;            // "/index.html"
  const unsigned char* data;  // Brotli stream
  std::size_t compressed_size;
  std::size_t size;  // size once decompressed
};

// A table of entries; the generated table of the build and tests' own tables share it.
struct AssetTable {
  const AssetEntry* entries;
  std::size_t count;
};

// The table generated from build/page by the asset tool.
const AssetTable& embedded_assets();

struct Asset {
  std::string bytes;
  std::string mime;
};

// MIME type for a key by its extension; text types carry charset=utf-8.
std::string mime_for(std::string_view key);

// Turns the path part of a request URI into a table key: query and fragment dropped,
// "/" means "/index.html". Returns nothing for a path that cannot name an entry.
std::optional<std::string> asset_key_for_path(std::string_view path);

// Finds and decompresses one entry. Nothing when the key is not in the table;
// throws std::runtime_error when an entry's stream is damaged.
std::optional<Asset> load_asset(const AssetTable& table, std::string_view key);

// Brotli helpers, used by the asset tool and by tests.
std::string brotli_compress(std::string_view input, int quality = 11);
std::string brotli_decompress(const unsigned char* data, std::size_t size, std::size_t expected_size);

}  // namespace kestrune
