// Bad input, bounded: random bytes, truncated and mutated real files, deep nesting, entity
// declarations and a 10 MB name. No reader may throw or hang, and whatever it gives back
// must be usable drafts (numbers for coordinates, one data entry per track point).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { parseGpx } from '../../page/formats/gpx-read.js';
import { parseWpt, parsePlt, parseRte, writeWpt, writePlt, writeRte } from '../../page/formats/ozi.js';
import { interopDir, rng } from './formats-support.js';


const isCoord = (p) => typeof p.lat === 'number' && !Number.isNaN(p.lat) && typeof p.lng === 'number' && !Number.isNaN(p.lng);

function checkGpx(g, label) {
  assert.ok(g.waypoints.every(isCoord), label);
  assert.ok(g.tracks.every((t) => t.points.length >= 2 && t.points.every(isCoord) && t.pointsData.length === t.points.length), label);
  assert.ok(g.routes.every((r) => r.points.length >= 2 && r.points.every(isCoord) && r.labels.length === r.points.length), label);
}

function checkAll(text, label) {
  const g = parseGpx(text);
  checkGpx(g, label);
  assert.ok(parseWpt(text).waypoints.every(isCoord), label);
  assert.ok(parsePlt(text, 'f.plt').tracks.every((t) => t.points.length >= 2 && t.points.every(isCoord)), label);
  assert.ok(parseRte(text).routes.every((r) => r.points.length >= 2 && r.points.every(isCoord)), label);
  return g;
}

const SPICE = ['<', '>', '"', "'", ',', '&', '\n', '\r', '\u0000', '\uFEFF', '<wpt lat="1" lon="2">', '</trkseg>', 'R,', 'W,', '-', '.', 'é'];

test('random text never breaks a reader', () => {
  const rand = rng(1);
  for (let i = 0; i < 300; i++) {
    let text = '';
    const len = Math.floor(rand() * 400);
    for (let j = 0; j < len; j++) {
      text += rand() < 0.3 ? SPICE[Math.floor(rand() * SPICE.length)] : String.fromCharCode(Math.floor(rand() * 0x3000));
    }
    checkAll(text, `random #${i}`);
  }
});

test('truncated and mutated real files never break a reader', () => {
  const rand = rng(2);
  const files = ['gpx/gdb-sample.gpx', 'gpx/garminconnect.gpx', 'gpx/ozitracks.gpx', 'ozi/ozi.wpt', 'ozi/ozi.rte', 'ozi/20070813_short.plt'];
  for (const file of files) {
    const original = fs.readFileSync(path.join(interopDir, file), 'utf8');
    for (let i = 0; i < 25; i++) {
      checkAll(original.slice(0, Math.floor(rand() * original.length)), `${file} truncated #${i}`);
      const chars = original.split('');
      for (let k = 0; k < 20; k++) chars[Math.floor(rand() * chars.length)] = SPICE[Math.floor(rand() * SPICE.length)];
      checkAll(chars.join(''), `${file} mutated #${i}`);
    }
  }
});

test('deep nesting, entity declarations and a 10 MB name', () => {
  const deep = 100000;
  checkAll('<gpx>' + '<a>'.repeat(deep) + '</a>'.repeat(deep) + '<wpt lat="1" lon="2"/></gpx>', 'deep');
  checkAll('<gpx><wpt lat="1" lon="2"><name>' + '<b>'.repeat(deep) + 'x' + '</b>'.repeat(deep) + '</name></wpt></gpx>', 'deep name');

  // Entities are never expanded from outside the document, and a declared one is not blown up.
  const laughs = '<!DOCTYPE gpx [<!ENTITY a "hahahahaha"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">'
    + '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>'
    + '<gpx><wpt lat="1" lon="2"><name>&d;</name></wpt></gpx>';
  const outside = '<!DOCTYPE gpx [<!ENTITY x SYSTEM "file:///etc/passwd">]><gpx><wpt lat="1" lon="2"><name>&x;</name></wpt></gpx>';
  for (const text of [laughs, outside]) {
    for (const wp of checkAll(text, 'entities').waypoints) {
      assert.ok(wp.name.length < 100 && !wp.name.includes('root:'), wp.name.slice(0, 80));
    }
  }

  const huge = 'Ж'.repeat(10 * 1024 * 1024);
  const g = parseGpx(`<gpx><wpt lat="1" lon="2"><name>${huge}</name></wpt></gpx>`);
  assert.equal(g.waypoints[0].name.length, huge.length);
  const wp = { num: 1, name: huge, lat: 1, lng: 2 };
  assert.equal(parseWpt(writeWpt([wp])).waypoints[0].name.length, huge.length);
  assert.equal(parsePlt(writePlt({ name: huge, points: [wp, wp] }), 'x.plt').tracks[0].name.length, huge.length);
  assert.equal(parseRte(writeRte([{ name: huge, points: [wp, wp], labels: [] }])).routes[0].name.length, huge.length);
});
