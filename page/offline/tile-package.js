// The SQLiteDB tile package (the layout RMaps, Locus and OsmAnd read), built in memory
// with sql.js: exactly the two tables, one info row, one row per stored tile. Rows are
// always stored counted from the north, whatever the server's numbering.
const CREATE_TILES = 'CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s))';
const CREATE_INFO = 'CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER)';
const INSERT_INFO = 'INSERT INTO info VALUES (?, ?)';
const INSERT_TILE = 'INSERT OR IGNORE INTO tiles VALUES (?,?,?,?,?)';

// "locus" (shown as RMaps) counts zooms down from 17; "osmand" stores them as they are.
export function storedZoom(format, z) {
  return format === 'osmand' ? z : 17 - z;
}

export function infoRow(format, zMin, zMax) {
  return format === 'osmand' ? [zMin, zMax] : [17 - zMax, 17 - zMin];
}

// SQL: the sql.js module. add() may be called many times; finish() releases the
// statement and gives the file's bytes; close() may be called at any point, also twice.
export function createTilePackage(SQL, format, zMin, zMax) {
  const db = new SQL.Database();
  let insert = null;
  try {
    db.run(CREATE_TILES);
    db.run(CREATE_INFO);
    db.run(INSERT_INFO, infoRow(format, zMin, zMax));
    insert = db.prepare(INSERT_TILE);
  } catch (e) {
    db.close();
    throw e;
  }
  return {
    add(x, y, z, bytes) {
      insert.run([x, y, storedZoom(format, z), 0, bytes]);
    },
    release() {
      if (insert) insert.free();
      insert = null;
    },
    export() {
      this.release();
      return db.export();
    },
    close() {
      this.release();
      db.close();
    },
  };
}
