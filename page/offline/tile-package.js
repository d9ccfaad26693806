// The SQLiteDB tile package (the layout RMaps, Locus and OsmAnd read), built in memory
// with sql.js: the two tables, one info row, one row per stored tile. Rows are always
// stored counted from the north, whatever the server's numbering. Beside them, in a table of
// the program's own that readers of the layout pass over, each tile's fetch time (seconds
// since 1970), as the host's writer keeps it: a later download into the package can then
// fetch again the tiles older than the user wants.
const CREATE_TILES = 'CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s))';
const CREATE_INFO = 'CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER)';
const INSERT_INFO = 'INSERT INTO info VALUES (?, ?)';
const INSERT_TILE = 'INSERT OR IGNORE INTO tiles VALUES (?,?,?,?,?)';
const CREATE_TIMES = 'CREATE TABLE kestrune_tile_time (x INTEGER, y INTEGER, z INTEGER, fetched INTEGER, PRIMARY KEY (x, y, z)) WITHOUT ROWID';
const INSERT_TIME = 'INSERT OR REPLACE INTO kestrune_tile_time VALUES (?,?,?,?)';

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
  let stamp = null;
  try {
    db.run(CREATE_TILES);
    db.run(CREATE_INFO);
    db.run(INSERT_INFO, infoRow(format, zMin, zMax));
    db.run(CREATE_TIMES);
    insert = db.prepare(INSERT_TILE);
    stamp = db.prepare(INSERT_TIME);
  } catch (e) {
    insert?.free();
    db.close();
    throw e;
  }
  return {
    // The tile and its time in one transaction: never one without the other.
    add(x, y, z, bytes) {
      const stored = storedZoom(format, z);
      db.run('BEGIN');
      try {
        insert.run([x, y, stored, 0, bytes]);
        if (db.getRowsModified() > 0) stamp.run([x, y, stored, Math.floor(Date.now() / 1000)]);
        db.run('COMMIT');
      } catch (e) {
        db.run('ROLLBACK');
        throw e;
      }
    },
    release() {
      insert?.free();
      stamp?.free();
      insert = null;
      stamp = null;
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
