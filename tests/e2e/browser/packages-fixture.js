// Tile packages for the tests, made by the sqlite3 command-line tool in the exact layout of the
// offline download (tables `tiles` and `info`, "locus" or "osmand" zoom form), and the tile
// arithmetic to find their tiles on the map.
import { execFileSync } from 'node:child_process';
import { makeTilePng } from './loopback-servers.js';

export const lonToX = (lon, z) => Math.floor(((lon + 180) / 360) * 2 ** z);
export const latToY = (lat, z) => {
  const r = (lat * Math.PI) / 180;
  return Math.floor(((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * 2 ** z);
};

const SCHEMA = 'CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s));\n'
  + 'CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER);\n';

export function runSqlite(file, sql) {
  execFileSync('sqlite3', ['-bail', file], { input: sql });
}

/**
 * A download of `radius` tiles around (lat, lon) at zooms lo..hi, every tile filled with
 * `fill` (or image(z, x, y) → bytes). Returns the tiles written.
 */
export function makeDownloadPackage(file, { form = 'locus', lo, hi, lat, lon, radius = 1, fill = [220, 40, 40], image = null }) {
  const png = makeTilePng({ fill, frame: fill });
  let sql = SCHEMA + (form === 'locus' ? `INSERT INTO info VALUES (${17 - hi}, ${17 - lo});\n` : `INSERT INTO info VALUES (${lo}, ${hi});\n`);
  const written = [];
  for (let z = lo; z <= hi; z++) {
    const cx = lonToX(lon, z); const cy = latToY(lat, z);
    for (let x = cx - radius; x <= cx + radius; x++) {
      for (let y = cy - radius; y <= cy + radius; y++) {
        const bytes = image ? image(z, x, y) : png;
        sql += `INSERT OR IGNORE INTO tiles VALUES (${x},${y},${form === 'locus' ? 17 - z : z},0,X'${Buffer.from(bytes).toString('hex')}');\n`;
        written.push({ z, x, y });
      }
    }
  }
  runSqlite(file, sql);
  return written;
}
