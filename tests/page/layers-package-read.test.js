// Reading tile packages in the page (browser mode) with sql.js: packages made by the sqlite3
// tool in the offline download's layout (both zoom forms), MBTiles, and hostile files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { makeDownloadPackage, runSqlite, lonToX, latToY } from '../e2e/browser/packages-fixture.js';
import { imageMime, openSqlJsPackage, parseBounds, sqlitedbForm } from '../../page/layers/package-read.js';

const require = createRequire(import.meta.url);
const SQL = await require('sql.js')();
const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-packages-'));
test.after(() => rmSync(dir, { recursive: true, force: true }));

const PNG = Buffer.from('89504e470d0a1a0a', 'hex');
const tileBytes = (z, x, y) => Buffer.concat([PNG, Buffer.from(`${z}/${x}/${y}`)]);
const open = (file) => openSqlJsPackage(new SQL.Database(readFileSync(file)), path.basename(file));

test('download packages of both forms read each tile at its place', () => {
  for (const [form, lo, hi] of [['locus', 9, 13], ['osmand', 9, 13], ['locus', 15, 18], ['osmand', 3, 6], ['locus', 3, 6], ['locus', 12, 12]]) {
    const file = path.join(dir, `${form}${lo}-${hi}.sqlitedb`);
    makeDownloadPackage(file, { form, lo, hi, lat: 55.75, lon: 37.6, image: tileBytes });
    const pkg = open(file);
    assert.deepEqual([pkg.format, pkg.minZoom, pkg.maxZoom, pkg.tiles, pkg.name], [form, lo, hi, 9 * (hi - lo + 1), `${form}${lo}-${hi}`], file);
    const [[s, w], [n, e]] = pkg.bounds;
    assert.ok(s < 55.75 && n > 55.75 && w < 37.6 && e > 37.6, JSON.stringify(pkg.bounds));
    for (let z = lo; z <= hi; z++) {
      const x = lonToX(37.6, z) + 1; const y = latToY(55.75, z) - 1;
      const tile = pkg.readTile(z, x, y);
      assert.equal(Buffer.from(tile.bytes).toString(), tileBytes(z, x, y).toString());
      assert.equal(tile.mime, 'image/png');
      assert.equal(pkg.readTile(z, x + 3, y), null);
    }
    pkg.close();
  }
});

test('MBTiles rows count from the south; metadata gives the name and bounds, not the zooms', () => {
  const file = path.join(dir, 'peer.mbtiles');
  const z = 10; const x = lonToX(37.6, z); const y = latToY(55.75, z);
  runSqlite(file, `CREATE TABLE metadata (name text, value text);
INSERT INTO metadata VALUES ('name','Подмосковье'),('bounds','37.5,55.7,37.7,55.8'),('maxzoom','99');
CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer, tile_data blob);
INSERT INTO tiles VALUES (${z},${x},${2 ** z - 1 - y},X'ffd8ffe000');`);
  const pkg = open(file);
  assert.deepEqual([pkg.format, pkg.name, pkg.minZoom, pkg.maxZoom, pkg.bounds], ['mbtiles', 'Подмосковье', z, z, [[55.7, 37.5], [55.8, 37.7]]]);
  assert.equal(pkg.readTile(z, x, y).mime, 'image/jpeg');
  assert.equal(pkg.readTile(z, x, 2 ** z - 1 - y), null);
});

test('files that are not packages are refused naming the file; hostile tiles are empty', () => {
  const text = path.join(dir, 'notes.sqlitedb');
  writeFileSync(text, 'plain text '.repeat(100));
  const other = path.join(dir, 'other.mbtiles');
  runSqlite(other, 'CREATE TABLE waypoints (lat, lon);');
  writeFileSync(path.join(dir, 'nothing.mbtiles'), '');
  // A real package with garbage after the 16 bytes of its magic: the rest of the header (SQLite
  // then says "not a database", as for a text file) or the rest of the first page ("malformed").
  const real = path.join(dir, 'real.sqlitedb');
  makeDownloadPackage(real, { form: 'locus', lo: 8, hi: 10, lat: 55.75, lon: 37.6, image: tileBytes });
  const damaged = (name, from, to) => {
    const bytes = readFileSync(real);
    bytes.fill(0xa5, from, to);
    writeFileSync(path.join(dir, name), bytes);
    return path.join(dir, name);
  };
  for (const [file, message] of [
    [text, 'Не пакет тайлов (не база SQLite): notes.sqlitedb'],
    [path.join(dir, 'nothing.mbtiles'), 'Не пакет тайлов (нет таблицы тайлов): nothing.mbtiles'],
    [other, 'Не пакет тайлов (нет таблицы тайлов): other.mbtiles'],
    [damaged('header.sqlitedb', 16, 100), 'Пакет тайлов повреждён: header.sqlitedb'],
    [damaged('page.sqlitedb', 100, 4096), 'Пакет тайлов повреждён: page.sqlitedb'],
  ]) {
    assert.throws(() => open(file), { message }, file);
    // The page hands over the file's head, as the browser has the bytes at hand.
    const bytes = readFileSync(file);
    assert.throws(() => openSqlJsPackage(new SQL.Database(bytes), path.basename(file), bytes.subarray(0, 16)), { message }, file);
  }

  const hostile = path.join(dir, 'hostile.sqlitedb');
  runSqlite(hostile, `CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s));
CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER);
INSERT INTO info VALUES (-2000000000, 2000000000);
INSERT INTO tiles VALUES (1,1,15,0,X'3c68746d6c3e'), (2,1,15,0,X'89504e470d0a1a0a'), (99999999,5,1000000,0,X'00'), (3,1,15,0,NULL);`);
  const pkg = open(hostile);
  assert.equal(pkg.minZoom, pkg.maxZoom);
  assert.equal(pkg.readTile(pkg.maxZoom, 1, 1), null, 'not an image');
  assert.equal(pkg.readTile(pkg.maxZoom, 3, 1), null, 'no bytes');
  assert.equal(pkg.readTile(pkg.maxZoom, 2, 1).mime, 'image/png');
  assert.equal(pkg.readTile(2 ** 30, 1, 1), null);

  // A truncated file opens with empty tiles for what is gone, or is refused by name.
  const whole = path.join(dir, 'whole.sqlitedb');
  makeDownloadPackage(whole, { form: 'osmand', lo: 8, hi: 14, lat: 55.75, lon: 37.6, image: tileBytes });
  const bytes = readFileSync(whole);
  for (const keep of [100, 4096, bytes.length >> 1, bytes.length - 1000]) {
    try {
      const cut = openSqlJsPackage(new SQL.Database(bytes.subarray(0, keep)), 'cut.sqlitedb');
      for (let z = cut.minZoom; z <= cut.maxZoom; z++) cut.readTile(z, lonToX(37.6, z), latToY(55.75, z));
    } catch (e) {
      assert.match(e.message, /cut\.sqlitedb$/);
    }
  }
});

test('tiles that are not a stored table are refused naming the file; an endless info is not read', () => {
  const endless = 'WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n)';
  for (const [name, sql, message] of [
    ['view.sqlitedb', `CREATE VIEW tiles AS ${endless} SELECT i AS x, 0 AS y, 0 AS z, 0 AS s, NULL AS image FROM n;`,
      'Не пакет тайлов (представление вместо таблицы тайлов): view.sqlitedb'],
    ['virtual.mbtiles', 'CREATE VIRTUAL TABLE Tiles USING fts5(zoom_level, tile_column, tile_row, tile_data);',
      'Не пакет тайлов (виртуальная таблица вместо таблицы тайлов): virtual.mbtiles'],
  ]) {
    runSqlite(path.join(dir, name), sql);
    assert.throws(() => open(path.join(dir, name)), { message }, name);
  }
  const info = path.join(dir, 'info.sqlitedb');
  runSqlite(info, `CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s));
INSERT INTO tiles VALUES (3,2,9,0,X'89504e470d0a1a0a');
CREATE VIEW info AS ${endless} SELECT 'simple' AS tilenumbering FROM n WHERE i < 0;`);
  assert.equal(open(info).maxZoom, 8);
});

test('the zoom form: OsmAnd numbering decides where the tiles cannot; a lone small level is "locus"', () => {
  const lone = [{ z: 8, xMin: 3, xMax: 3, yMin: 2, yMax: 2, count: 1 }];
  assert.equal(sqlitedbForm(lone), 'locus');
  assert.equal(sqlitedbForm(lone, 'simple'), 'osmand');
  assert.equal(sqlitedbForm(lone, 'BigPlanet'), 'locus');
});

test('bounds text and image signatures', () => {
  for (const [text, expected] of [
    ['37.5,55.7,37.7,55.8', [[55.7, 37.5], [55.8, 37.7]]],
    ['-180,-90,180,90', [[-85.0511, -180], [85.0511, 180]]],
    ['37.7,55.7,37.5,55.8', null], ['1,2,3', null], ['a,b,c,d', null], [null, null], ['1,2,,4', null],
  ]) assert.deepEqual(parseBounds(text), expected, String(text));
  for (const [hex, mime] of [['ffd8ffdb', 'image/jpeg'], ['89504e470d0a1a0a', 'image/png'],
    [Buffer.from('RIFF\0\0\0\0WEBP').toString('hex'), 'image/webp'], ['474946383961', null], ['', null]]) {
    assert.equal(imageMime(new Uint8Array(Buffer.from(hex, 'hex'))), mime, hex);
  }
});

// Tiles (1, 1) and (2, 2) of zoom 2 cover the middle quarter of the world's width and
// reach from the north edge of row 1 to the south edge of row 2, mirrored about the equator.
test('the bounds of a one-zoom package are the outer edges of its outer tiles', () => {
  const edgeLat = (Math.atan(Math.sinh(Math.PI / 2)) * 180) / Math.PI;
  const sqlitedb = `CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s));
CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER);
INSERT INTO info VALUES (15, 15);
INSERT INTO tiles VALUES (1,1,15,0,X'${PNG.toString('hex')}'), (2,2,15,0,X'${PNG.toString('hex')}');`;
  const mbtiles = `CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer, tile_data blob);
INSERT INTO tiles VALUES (2,1,2,X'${PNG.toString('hex')}'), (2,2,1,X'${PNG.toString('hex')}');`;
  for (const [name, sql] of [['edges.sqlitedb', sqlitedb], ['edges.mbtiles', mbtiles]]) {
    const file = path.join(dir, name);
    runSqlite(file, sql);
    const pkg = open(file);
    assert.deepEqual([pkg.minZoom, pkg.maxZoom], [2, 2], name);
    const [[s, w], [n, e]] = pkg.bounds;
    for (const [got, want, edge] of [[s, -edgeLat, 'south'], [w, -90, 'west'], [n, edgeLat, 'north'], [e, 90, 'east']]) {
      assert.ok(Math.abs(got - want) < 1e-9, `${name} ${edge}: ${got} ≠ ${want}`);
    }
    pkg.close();
  }
});
