// Reading an offline tile package in the page (browser mode, sql.js in memory), by the same
// rules as the host's reader (host/core/tile_package_reader.cpp): SQLiteDB in the "locus" form
// (stored z = 17 − zoom) or the "osmand" form (z = zoom), told apart by the tiles present, and
// MBTiles with rows counted from the south. Only levels whose tiles fit their zoom's grid
// count; the `info` and `metadata` zooms are never trusted.
const MAX_PACKAGE_ZOOM = 24;
const LOCUS_BASE = 17;
// The most positions one zoom's index gives, as the host's (kIndexMaxTiles).
const INDEX_MAX_TILES = 1000000;

export const PACKAGE_EXTENSIONS = Object.freeze(['sqlitedb', 'mbtiles']);

const zoomOf = (form, stored) => (form === 'locus' ? LOCUS_BASE - stored : stored);

function fits(level, zoom) {
  if (!Number.isInteger(zoom) || zoom < 0 || zoom > MAX_PACKAGE_ZOOM || level.xMin < 0 || level.yMin < 0) return false;
  const size = 2 ** zoom;
  return level.xMax < size && level.yMax < size;
}

const fittingTiles = (levels, form) => levels.reduce((n, l) => n + (fits(l, zoomOf(form, l.z)) ? l.count : 0), 0);

// The largest distance between two levels' centres, in tiles of the coarser of the two.
function centreSpread(levels, form) {
  const centres = levels.filter((l) => fits(l, zoomOf(form, l.z))).map((l) => {
    const zoom = zoomOf(form, l.z);
    const size = 2 ** zoom;
    return { zoom, x: (l.xMin + l.xMax + 1) / 2 / size, y: (l.yMin + l.yMax + 1) / 2 / size };
  });
  let worst = 0;
  for (let i = 0; i < centres.length; i++) {
    for (let j = i + 1; j < centres.length; j++) {
      const coarse = 2 ** Math.min(centres[i].zoom, centres[j].zoom);
      worst = Math.max(worst, (Math.abs(centres[i].x - centres[j].x) + Math.abs(centres[i].y - centres[j].y)) * coarse);
    }
  }
  return worst;
}

/** The zoom form of an SQLiteDB package: "locus" or "osmand". levels: [{ z, xMin, xMax, yMin, yMax, count }]. */
export function sqlitedbForm(levels, numbering = '') {
  const n = String(numbering || '').toLowerCase();
  if (n === 'bigplanet') return 'locus';
  if (n === 'simple') return 'osmand';
  const locus = fittingTiles(levels, 'locus');
  const osmand = fittingTiles(levels, 'osmand');
  if (locus !== osmand) return locus > osmand ? 'locus' : 'osmand';
  return centreSpread(levels, 'osmand') + 1e-9 < centreSpread(levels, 'locus') ? 'osmand' : 'locus';
}

const tileLon = (x, z) => (x / 2 ** z) * 360 - 180;
const tileLat = (y, z) => (180 / Math.PI) * Math.atan(Math.sinh(Math.PI - (2 * Math.PI * y) / 2 ** z));

// MBTiles `bounds` "west,south,east,north" as [[south, west], [north, east]], or null.
export function parseBounds(text) {
  const parts = String(text ?? '').split(',').map((p) => p.trim());
  if (parts.length !== 4 || parts.some((p) => p === '' || !Number.isFinite(Number(p)))) return null;
  const [w, s, e, n] = parts.map(Number);
  if (w < -180 || e > 180 || s < -90 || n > 90 || w >= e || s >= n) return null;
  return [[Math.max(s, -85.0511), w], [Math.min(n, 85.0511), e]];
}

/**
 * What the package holds: { format, minZoom, maxZoom, bounds, tiles } from its levels (rows of
 * stored zoom, as the file numbers them); null when no level fits a zoom's grid.
 * levels of MBTiles count rows from the south.
 */
function packageExtent(format, levels, statedBounds = null) {
  let any = false;
  let minZoom = 0; let maxZoom = 0; let tiles = 0;
  let west = 180; let east = -180; let south = 90; let north = -90;
  for (const stored of levels) {
    const zoom = format === 'mbtiles' ? stored.z : zoomOf(format, stored.z);
    const last = 2 ** zoom - 1;
    // MBTiles rows count from the south.
    const l = format === 'mbtiles' ? { ...stored, yMin: last - stored.yMax, yMax: last - stored.yMin } : stored;
    if (!fits(l, zoom)) continue;
    minZoom = any ? Math.min(minZoom, zoom) : zoom;
    maxZoom = any ? Math.max(maxZoom, zoom) : zoom;
    tiles += l.count;
    west = Math.min(west, tileLon(l.xMin, zoom));
    east = Math.max(east, tileLon(l.xMax + 1, zoom));
    north = Math.max(north, tileLat(l.yMin, zoom));
    south = Math.min(south, tileLat(l.yMax + 1, zoom));
    any = true;
  }
  if (!any) return null;
  return { format, minZoom, maxZoom, tiles, bounds: statedBounds || [[south, west], [north, east]] };
}

/** "image/jpeg", "image/png", "image/webp" by the bytes' signature; null for anything else. */
export function imageMime(bytes) {
  if (!bytes || bytes.length < 3) return null;
  if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'image/jpeg';
  const text = (from, to) => String.fromCharCode(...bytes.subarray(from, to));
  if (bytes.length >= 8 && bytes[0] === 0x89 && text(1, 4) === 'PNG' && bytes[4] === 0x0d && bytes[5] === 0x0a) return 'image/png';
  if (bytes.length >= 12 && text(0, 4) === 'RIFF' && text(8, 12) === 'WEBP') return 'image/webp';
  return null;
}

/** The file name without its extension. */
export function packageBaseName(fileName) {
  const name = String(fileName).split(/[\\/]/).pop();
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// ---------------------------------------------------------------- sql.js

const rows = (db, sql) => {
  const out = [];
  const stmt = db.prepare(sql);
  try {
    while (stmt.step()) out.push(stmt.get());
  } finally {
    stmt.free();
  }
  return out;
};

const tryRows = (db, sql) => {
  try {
    return rows(db, sql);
  } catch {
    return [];
  }
};

const SQLITE_MAGIC = 'SQLite format 3\0';

// "table", "view" or "virtual" for the object of this name in the file, '' when there is none.
function objectType(db, name) {
  const [row] = rows(db, `SELECT type, sql FROM sqlite_master WHERE lower(name) = '${name}'`);
  if (!row) return '';
  return row[0] === 'table' && /^\s*CREATE\s+VIRTUAL\b/i.test(row[1] || '') ? 'virtual' : row[0];
}

// sql.js reports "not a database" for a file that is none and for a database whose header
// fields or first page are garbage alike; only the file's first 16 bytes tell the two apart.
// Without the file's head from the caller they are taken back from sql.js, on this failure
// path alone (it copies the whole file).
function unreadableDatabase(db, fileName, fileHead) {
  let head = fileHead || new Uint8Array(0);
  if (!fileHead) {
    try {
      head = db.export().subarray(0, SQLITE_MAGIC.length);
    } catch { /* no bytes to tell by: not a database */ }
  }
  head = head.subarray(0, SQLITE_MAGIC.length);
  const magic = head.length === SQLITE_MAGIC.length && String.fromCharCode(...head) === SQLITE_MAGIC;
  return new Error(magic ? `Пакет тайлов повреждён: ${fileName}` : `Не пакет тайлов (не база SQLite): ${fileName}`);
}

/**
 * Opens an sql.js database as a package: { name, format, minZoom, maxZoom, bounds, tiles,
 * readTile(z, x, y) → { bytes, mime } | null }. Throws an Error naming the file when it is not one.
 * fileHead, when given, is the start of the file's bytes (to tell a damaged package from no database).
 */
export function openSqlJsPackage(db, fileName, fileHead = null) {
  let tilesType;
  try {
    tilesType = objectType(db, 'tiles');
  } catch {
    throw unreadableDatabase(db, fileName, fileHead);
  }
  // Only stored rows are tiles: a view or a virtual table can compute rows without end.
  if (tilesType === 'view') throw new Error(`Не пакет тайлов (представление вместо таблицы тайлов): ${fileName}`);
  if (tilesType && tilesType !== 'table') throw new Error(`Не пакет тайлов (виртуальная таблица вместо таблицы тайлов): ${fileName}`);
  let columns;
  try {
    columns = rows(db, "SELECT lower(name) FROM pragma_table_info('tiles')").map((r) => r[0]);
  } catch {
    throw unreadableDatabase(db, fileName, fileHead);
  }
  const has = (c) => columns.includes(c);
  const mbtiles = ['zoom_level', 'tile_column', 'tile_row', 'tile_data'].every(has);
  if (!mbtiles && !['x', 'y', 'z', 'image'].every(has)) throw new Error(`Не пакет тайлов (нет таблицы тайлов): ${fileName}`);
  let levels;
  try {
    levels = rows(db, mbtiles
      ? 'SELECT zoom_level, min(tile_column), max(tile_column), min(tile_row), max(tile_row), count(*) FROM tiles GROUP BY zoom_level'
      : 'SELECT z, min(x), max(x), min(y), max(y), count(*) FROM tiles GROUP BY z')
      .map(([z, xMin, xMax, yMin, yMax, count]) => ({ z, xMin, xMax, yMin, yMax, count }));
  } catch {
    throw new Error(`Пакет тайлов повреждён: ${fileName}`);
  }
  let name = packageBaseName(fileName);
  let stated = null;
  let format;
  if (mbtiles) {
    format = 'mbtiles';
    const metadata = objectType(db, 'metadata') === 'table' ? tryRows(db, 'SELECT lower(name), value FROM metadata') : [];
    for (const [key, value] of metadata) {
      if (key === 'name' && typeof value === 'string' && value && value.length <= 200) name = value;
      if (key === 'bounds') stated = parseBounds(value);
    }
  } else {
    const numbering = objectType(db, 'info') === 'table' ? tryRows(db, 'SELECT tilenumbering FROM info LIMIT 1')[0] : null;
    format = sqlitedbForm(levels, numbering ? numbering[0] : '');
  }
  const extent = packageExtent(format, levels, stated);
  if (!extent) throw new Error(`В пакете нет тайлов: ${fileName}`);
  const read = db.prepare(mbtiles
    ? 'SELECT tile_data FROM tiles WHERE tile_column=? AND tile_row=? AND zoom_level=? LIMIT 1'
    : 'SELECT image FROM tiles WHERE x=? AND y=? AND z=? LIMIT 1');
  const readTile = (z, x, y) => {
    if (z < extent.minZoom || z > extent.maxZoom) return null;
    const size = 2 ** z;
    if (x < 0 || y < 0 || x >= size || y >= size) return null;
    const row = format === 'mbtiles' ? size - 1 - y : y;
    const stored = format === 'locus' ? LOCUS_BASE - z : z;
    try {
      read.bind([x, row, stored]);
      const bytes = read.step() ? read.get()[0] : null;
      const mime = bytes instanceof Uint8Array ? imageMime(bytes) : null;
      return mime ? { bytes, mime } : null;
    } catch {
      return null; // a damaged page of the file: an empty tile
    } finally {
      read.reset();
    }
  };
  // The positions held at zoom z, as the host's `tiles.index` gives them: one query for the zoom.
  const index = (z) => {
    const out = { z, xy: [], truncated: false };
    // Only a whole zoom in the package's range: it is written into the query.
    if (!Number.isInteger(z) || z < extent.minZoom || z > extent.maxZoom) return out;
    const last = 2 ** z - 1;
    const stored = format === 'locus' ? LOCUS_BASE - z : z;
    const found = tryRows(db, mbtiles
      ? `SELECT tile_column, ${last} - tile_row FROM tiles WHERE zoom_level=${stored} AND tile_column BETWEEN 0 AND ${last} AND tile_row BETWEEN 0 AND ${last} LIMIT ${INDEX_MAX_TILES + 1}`
      : `SELECT x, y FROM tiles WHERE z=${stored} AND x BETWEEN 0 AND ${last} AND y BETWEEN 0 AND ${last} LIMIT ${INDEX_MAX_TILES + 1}`);
    out.truncated = found.length > INDEX_MAX_TILES;
    for (const [x, y] of found.slice(0, INDEX_MAX_TILES)) out.xy.push(x, y);
    return out;
  };
  return { name, ...extent, readTile, index, close: () => { read.free(); db.close(); } };
}
