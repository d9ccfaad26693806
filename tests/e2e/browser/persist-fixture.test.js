// A state document as the page wrote it before the features registered their stored parts
// (fixtures/state-v1.json: sets, waypoints from the page and from a GPX file, a synced one,
// tracks with point data, a hidden track, a route, a kept GPX file, settings, base layer and
// view) restores to the same objects, and what the page writes of it is the same text, byte
// for byte, also after it is applied once more. Settings added since then are written after
// the stored ones with their defaults, and nothing else changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { useBrowser } from './harness.js';
import { startPersistProbe, waitStartup, dataSummary } from './persist-probe.js';

const browser = useBrowser();
// The settings the page gained after the fixture was written, with their defaults.
const LATER_SETTINGS = { gnssSource: 'gpsd', gpsdAddress: 'localhost:2947', gnssDevice: '', gnssBaud: '4800' };
const fixture = (name) => readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures', name), 'utf8');

test('a document written before the stored parts restores unchanged and is written back byte for byte', async (t) => {
  const text = fixture('state-v1.json');
  const stored = JSON.parse(text);
  const expected = JSON.stringify({ ...stored, settings: { ...stored.settings, ...LATER_SETTINGS } });
  const app = await startPersistProbe(browser, t, { storage: { 'qvl-state': text } });
  const { page } = app;
  await waitStartup(page);
  assert.deepEqual(await dataSummary(page), JSON.parse(fixture('state-v1.objects.json')), 'the restored objects');
  const written = await page.evaluate(() => {
    const p = window.__persistProbe;
    const first = JSON.stringify(p.collectState());
    p.applyState(JSON.parse(first));
    return { first, again: JSON.stringify(p.collectState()) };
  });
  assert.equal(written.first, expected, 'collected after the restore');
  assert.equal(written.again, expected, 'collected after applying it again');
  assert.deepEqual(app.warnings.filter((w) => /repaired|unreadable|not restored/.test(w)), []);
  assert.deepEqual(app.errors, []);
});
