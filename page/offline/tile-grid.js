// The slippy-map tile grid of the download (spherical Web Mercator): 2^z × 2^z tiles,
// columns eastward from −180°, rows southward from the north edge. Results are not
// clamped: an area beyond the grid counts the columns and rows it names.
const RAD = Math.PI / 180;

export function lng2tile(lng, z) {
  return Math.floor(((lng + 180) / 360) * 2 ** z);
}

export function lat2tile(lat, z) {
  const r = lat * RAD;
  return Math.floor(((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * 2 ** z);
}

// bounds: { south, west, north, east } in degrees. Zooms zMin … zMax inclusive;
// none when zMin > zMax.
export function estimateTiles(bounds, zMin, zMax) {
  const ranges = [];
  let total = 0;
  for (let z = zMin; z <= zMax; z++) {
    const xMin = lng2tile(bounds.west, z);
    const xMax = lng2tile(bounds.east, z);
    const yMin = lat2tile(bounds.north, z);
    const yMax = lat2tile(bounds.south, z);
    const count = (xMax - xMin + 1) * (yMax - yMin + 1);
    ranges.push({ z, xMin, xMax, yMin, yMax, count });
    total += count;
  }
  return { total, ranges };
}

// Every tile position of an estimate: zooms ascending, columns west to east, rows
// north to south.
export function* tilePositions(estimate) {
  for (const r of estimate.ranges) {
    for (let x = r.xMin; x <= r.xMax; x++) {
      for (let y = r.yMin; y <= r.yMax; y++) yield { x, y, z: r.z };
    }
  }
}
