// The installation's desktop integration: the files it installs (as the .deb carries them),
// taken in by the real shared MIME database tools, give each kind of file the program opens a
// type that its desktop entry declares, so the file manager offers it for them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { repoRoot } from './host-harness.js';
import { runSqlite } from '../browser/packages-fixture.js';
import { requirePrograms } from '../../setup-check.js';

requirePrograms('cmake', 'update-mime-database', 'gio', 'xmllint', 'sqlite3');

function run(cmd, args, env = process.env) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', env });
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}: ${r.stderr}`);
  return r;
}

test('every kind of file the program opens gets a type its desktop entry declares', () => {
  const prefix = mkdtempSync(path.join(os.tmpdir(), 'kestrune-install-'));
  run('cmake', ['--install', path.join(repoRoot, 'build'), '--prefix', prefix]);
  const share = path.join(prefix, 'share');
  const types = path.join(share, 'mime', 'packages', 'kestrune.xml');
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-kinds-'));
  const env = { ...process.env, XDG_DATA_DIRS: `${share}:/usr/share`, XDG_DATA_HOME: path.join(dir, 'no-user-data') };
  run('xmllint', ['--noout', types]);
  const update = run('update-mime-database', [path.join(share, 'mime')], env);
  assert.equal(update.stderr, '', 'the database takes the types in without a warning');

  const entry = readFileSync(path.join(share, 'applications', 'org.kestrune.Desktop.desktop'), 'utf8');
  assert.match(entry, /^Exec=kestrune %F$/m);
  const declared = entry.match(/^MimeType=(.*)$/m)[1].split(';').filter(Boolean);

  // Each sample as such a file really starts: the packages are SQLite databases, the
  // OziExplorer files text, so the type by name must win over the type by content.
  const samples = {
    'trip.gpx': '<?xml version="1.0"?><gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"></gpx>',
    'points.wpt': 'OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\n',
    'track.plt': 'OziExplorer Track Point File Version 2.1\r\nWGS 84\r\n',
    'route.rte': 'OziExplorer Route File Version 1.0\r\nWGS 84\r\n',
  };
  for (const [name, text] of Object.entries(samples)) writeFileSync(path.join(dir, name), text);
  for (const name of ['tiles.sqlitedb', 'tiles.mbtiles']) runSqlite(path.join(dir, name), 'CREATE TABLE tiles (x, y, z, s, image);');

  const typeOf = (name) => run('gio', ['info', '-a', 'standard::content-type', path.join(dir, name)], env)
    .stdout.match(/standard::content-type: (\S+)/)[1];
  const found = Object.fromEntries([...Object.keys(samples), 'tiles.sqlitedb', 'tiles.mbtiles'].map((n) => [n, typeOf(n)]));
  for (const [name, type] of Object.entries(found)) {
    assert.ok(declared.includes(type), `${name} is ${type}, not among ${declared}`);
  }
  assert.equal(new Set(Object.values(found)).size, Object.keys(found).length, `one type per kind: ${JSON.stringify(found)}`);
});
