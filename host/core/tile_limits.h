// Sizes that bound one map tile, shared by the download (what a server may send) and the
// package reader (what a package may hand out): anything larger is not a map tile.
#pragma once

#include <cstddef>

namespace kestrune {

inline constexpr std::size_t kTileMaxBytes = 16 * 1024 * 1024;

}  // namespace kestrune
