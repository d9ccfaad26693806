// Shared pieces of the file-format tests: the XML parser under node, the shared fixtures,
// the real peers (gpsbabel, xmllint) and a reading of GPX that does not use our reader.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { DOMParser } from '@xmldom/xmldom';
import { fileURLToPath } from 'node:url';
import { sharedFixture, requirePrograms } from '../setup-check.js';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const interopDir = sharedFixture('interop');
export const gpxSchema = sharedFixture('schema', 'gpx11.xsd');
requirePrograms('gpsbabel', 'xmllint');

// Temporary folders go when the test file ends, also after a failed assertion.
const madeDirs = [];
process.on('exit', () => madeDirs.forEach((d) => fs.rmSync(d, { recursive: true, force: true })));
export function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-formats-'));
  madeDirs.push(dir);
  return dir;
}

/** Runs a peer program; throws with its error output when it fails. */
export function run(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed (${r.status}): ${r.stderr}`);
  return r;
}

/** xmllint's schema verdict on a GPX file: { ok, message }. */
export function validateGpx(file) {
  const r = spawnSync('xmllint', ['--noout', '--schema', gpxSchema, file], { encoding: 'utf8' });
  return { ok: r.status === 0, message: r.stderr };
}

const kids = (node, name) => {
  const out = [];
  for (let c = node.firstChild; c; c = c.nextSibling) if (c.nodeType === 1 && c.localName === name) out.push(c);
  return out;
};
const childText = (node, name) => {
  const c = kids(node, name)[0];
  return c ? c.textContent.trim() : '';
};
const coord = (node) => ({ lat: Number(node.getAttribute('lat')).toFixed(6), lon: Number(node.getAttribute('lon')).toFixed(6) });

/**
 * What a GPX text holds, read with plain DOM walking (as the peer's output is judged, not by
 * our reader): waypoints, tracks (all segments joined) and routes, coordinates to six decimals.
 */
export function peerView(gpxText) {
  const doc = new DOMParser().parseFromString(gpxText, 'text/xml');
  const root = doc.documentElement;
  return {
    waypoints: kids(root, 'wpt').map((w) => ({ name: childText(w, 'name'), ...coord(w) })),
    tracks: kids(root, 'trk').map((t) => ({
      name: childText(t, 'name'),
      points: kids(t, 'trkseg').flatMap((s) => kids(s, 'trkpt').map(coord)),
    })),
    routes: kids(root, 'rte').map((r) => ({
      name: childText(r, 'name'),
      points: kids(r, 'rtept').map((p) => ({ name: childText(p, 'name'), ...coord(p) })),
    })),
  };
}

/** The same view of our drafts or records, for comparison with peerView. */
export function recordView({ waypoints = [], tracks = [], routes = [] }) {
  const c = (p) => ({ lat: p.lat.toFixed(6), lon: p.lng.toFixed(6) });
  return {
    waypoints: waypoints.map((w) => ({ name: w.name, ...c(w) })),
    tracks: tracks.map((t) => ({ name: t.name, points: t.points.map(c) })),
    routes: routes.map((r) => ({ name: r.name, points: r.points.map((p, i) => ({ name: r.labels[i], ...c(p) })) })),
  };
}

/** The bytes of a text in an 8-bit code page ("windows-1251", "koi8-r"...), as iconv makes them. */
export function encode8(text, label) {
  const decoder = new TextDecoder(label);
  const table = new Map();
  for (let b = 0; b < 256; b++) table.set(decoder.decode(Uint8Array.of(b)), b);
  return Uint8Array.from([...text].map((ch) => {
    if (!table.has(ch)) throw new Error(`${ch} is not in ${label}`);
    return table.get(ch);
  }));
}

/** Small deterministic random numbers in [0, 1), so that a failing case can be replayed. */
export function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
