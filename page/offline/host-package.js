// The package written by the host's "tiles" service: each tile goes to a temporary file
// beside the chosen path as it arrives, and finish() renames it into place, so the
// package never has to fit in the web view's memory.
export function hostTilesService(services) {
  const tiles = services && services.tiles;
  return tiles && typeof tiles.open === 'function' ? tiles : null;
}

export async function createHostPackage(tiles, path, format, zMin, zMax) {
  const id = await tiles.open(path, format, zMin, zMax);
  let open = true;
  return {
    onDisk: true,
    add: (x, y, z, bytes) => tiles.add(id, x, y, z, bytes),
    // The host's own workers fetch and store the tiles (host-lanes.js).
    lanes: typeof tiles.enqueue === 'function' ? {
      enqueue: (tasks) => tiles.enqueue(id, tasks),
      progress: () => tiles.progress(id),
      stop: () => tiles.stop(id),
    } : null,
    release() {},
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
