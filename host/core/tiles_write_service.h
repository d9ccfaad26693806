// The writing half of the "tiles" service: offline packages written by the host while a download runs
// (the reading half, packages opened to be shown, is gtk/tiles_read_service.cpp).
//   tiles.open     { path, format ("locus" | "osmand"), zMin, zMax, job?, resume?, refresh? } -> id
//                  job: what was asked for, kept in the package (tile_package_job.h); resume:
//                  continue the package at path (its part after a kill) instead of a new one;
//                  refresh (with resume): a tile added where one is replaces it
//   tiles.missing  { id, ranges: [{z, xMin, xMax, yMin, yMax}], staleBefore? } -> { present,
//                  missing, stale, runs: [[z, x, yFirst, yLast], ...] }   the positions the
//                  package lacks, and those fetched before staleBefore (seconds since 1970)
//   tiles.add      { id, x, y, z, base64 }   (z: the tile's zoom; stored as the format says)
//   tiles.finish   { id } -> number of stored tiles;  tiles.discard { id }
//   tiles.fetch    { url } -> { status, contentType, base64 }   (tile_fetch.h; for blending)
//   tiles.enqueue  { id, tasks: [[x, y, z, url], ...] } -> null   the host's own lanes fetch
//   tiles.progress { id } -> { done, stored, errors }              and store them (tile_download.h)
//   tiles.stop     { id } -> { done, stored, errors }   final: nothing is stored after it
// A full disk ends the package's intake: `add` then answers { full: true } and the counts
// carry full: true (the download stopped, the package keeps what it had).
//   tiles.leftovers      -> [{ path, tiles, replaces, job? }]  packages of downloads an earlier run
//   tiles.keepLeftover   { path } -> tiles                did not finish (a kill, a crash):
//   tiles.removeLeftover { path }                         kept under their name, or removed
#pragma once

#include <memory>

#include "download_ledger.h"
#include "fs_service.h"

namespace kestrune {

// offload: file work; network: tile fetches and the download's lanes (threads of their own).
// The ledger records the downloads under way (none recorded without one).
void install_tiles_write_service(Bridge& bridge, Offload offload, Offload network,
                                 std::shared_ptr<DownloadLedger> ledger = nullptr);
// The leftovers of the ledger's earlier runs; only a path it holds is kept or removed.
void install_tile_leftovers_service(Bridge& bridge, Offload offload, std::shared_ptr<DownloadLedger> ledger);

}  // namespace kestrune
