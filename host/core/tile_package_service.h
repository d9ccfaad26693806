// The "tiles" service: offline packages written by the host while a download runs.
//   tiles.open     { path, format ("locus" | "osmand"), zMin, zMax }  -> id
//   tiles.add      { id, x, y, z, base64 }   (z: the tile's zoom; stored as the format says)
//   tiles.finish   { id } -> number of stored tiles;  tiles.discard { id }
//   tiles.fetch    { url } -> { status, contentType, base64 }   (tile_fetch.h; for blending)
//   tiles.enqueue  { id, tasks: [[x, y, z, url], ...] } -> null   the host's own lanes fetch
//   tiles.progress { id } -> { done, stored, errors }              and store them (tile_download.h)
//   tiles.stop     { id } -> { done, stored, errors }   final: nothing is stored after it
// A full disk ends the package's intake: `add` then answers { full: true } and the counts
// carry full: true (the download stopped, the package keeps what it had).
#pragma once

#include "fs_service.h"

namespace kestrune {

// offload: file work; network: tile fetches and the download's lanes (threads of their own).
void install_tiles_service(Bridge& bridge, Offload offload, Offload network);

}  // namespace kestrune
