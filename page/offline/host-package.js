// The package written by the host's "tiles" service: each tile goes to a temporary file
// beside the chosen path as it arrives, and finish() renames it into place, so the
// package never has to fit in the web view's memory. A full disk ends the package's intake:
// add() then rejects with DiskFull and finish() keeps the tiles stored before.
export class DiskFull extends Error {
  constructor() {
    super('Диск заполнен');
    this.name = 'DiskFull';
  }
}

export function hostTilesService(services) {
  const tiles = services && services.tiles;
  return tiles && typeof tiles.open === 'function' ? tiles : null;
}

// options: { job: what the download was asked for, kept in the package; resume: continue the
// package at path (its tiles stay, whatever happens); refresh: a tile added where the package
// holds one replaces it }
export async function createHostPackage(tiles, path, format, zMin, zMax, options = {}) {
  const id = await tiles.open(path, format, zMin, zMax, options);
  let open = true;
  return {
    onDisk: true,
    async add(x, y, z, bytes) {
      if ((await tiles.add(id, x, y, z, bytes))?.full) throw new DiskFull();
    },
    // The host's own workers fetch and store the tiles (host-lanes.js).
    lanes: typeof tiles.enqueue === 'function' ? {
      enqueue: (tasks) => tiles.enqueue(id, tasks),
      progress: () => tiles.progress(id),
      stop: () => tiles.stop(id),
    } : null,
    // { present, missing, stale, runs }: the positions of the ranges the package does not hold,
    // and (given staleBefore, seconds since 1970) those it holds from before that time.
    missing: typeof tiles.missing === 'function' ? (ranges, staleBefore) => tiles.missing(id, ranges, staleBefore) : null,
    release() {},
    // The number of tiles the package holds.
    async finish() {
      open = false;
      return tiles.finish(id);
    },
    close() {
      if (!open) return;
      open = false;
      tiles.discard(id).catch((e) => console.warn('Временный файл пакета не удалён:', e));
    },
  };
}
