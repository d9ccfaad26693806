// The host is killed with SIGKILL at random moments while the page writes a large state
// file through it; every time "session.json" must be a whole document that restores.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startHost, tempHome, hostPid } from './host-harness.js';
import { buildAppState } from '../../../page/frame/state-doc.js';

const WAYPOINTS = 2000;
const TRACK_POINTS = 100000;

function largeState() {
  const waypoints = Array.from({ length: WAYPOINTS }, (_, i) => ({
    name: i === 0 ? 'ROUND-000000' : `КП${i + 1}`, desc: '', icon: '⬤', color: '#df7a4a', radius: 50,
    lat: 55 + i / 10000, lng: 37 + i / 10000, num: i + 1, setId: 1,
  }));
  const points = Array.from({ length: TRACK_POINTS }, (_, i) => ({ lat: 55 + i / 1e6, lng: 37 + i / 1e6 }));
  const pointsData = points.map((_, i) => ({ time: new Date(Date.UTC(2026, 0, 1) + i * 1000).toISOString(), ele: 150 + (i % 40) }));
  return buildAppState({
    map: { center: { lat: 55.75, lng: 37.62 }, zoom: 10 },
    data: {
      waypoints, waypointSets: [{ id: 1, name: 'Основной', visible: true }], activeSetId: 1,
      tracks: [{ id: 1, name: 'Лог', color: '#df4a4a', width: 3, pointSize: 0, points, pointsData, visible: true }],
      routes: [], importedGpxFiles: [],
      wpCounter: WAYPOINTS + 1, trackIdCounter: 2, routeIdCounter: 1, waypointSetIdCounter: 2,
    },
    settings: {},
  });
}

test('SIGKILL during large state writes never leaves a torn session.json', async () => {
  const home = tempHome();
  const dir = path.join(home, 'Documents', 'Kestrune');
  const file = path.join(dir, 'session.json');
  mkdirSync(dir, { recursive: true });
  const text = JSON.stringify(largeState(), null, 2);
  writeFileSync(file, text);
  assert.ok(text.length > 8e6, `a large state (${text.length} characters)`);

  const rounds = 8;
  for (let round = 0; round < rounds; round++) {
    const host = await startHost({ home });
    // Rewrite the file over and over, each time with another first name, as bytes (the way the
    // state file is written) and as text.
    await host.exec(`
      const fs = __KESTRUNE__.fs; const file = arguments[0];
      fs.readTextFile(file).then(async (base) => {
        const enc = new TextEncoder();
        for (let n = 0; ; n++) {
          const next = base.replace(/ROUND-\\d{6}/, 'ROUND-' + String(n % 1e6).padStart(6, '0'));
          if (n % 2) await fs.writeFile(file, enc.encode(next)); else await fs.writeTextFile(file, next);
        }
      });`, file);
    await new Promise((r) => setTimeout(r, 300 + Math.floor(Math.random() * 1500)));
    process.kill(hostPid(home), 'SIGKILL');
    await host.quit();
    const now = readFileSync(file, 'utf8');
    let doc;
    assert.doesNotThrow(() => { doc = JSON.parse(now); }, `round ${round}: session.json is valid JSON`);
    assert.equal(doc.version, 1);
    assert.equal(doc.waypoints.length, WAYPOINTS, `round ${round}`);
    assert.equal(doc.tracks[0].points.length, TRACK_POINTS, `round ${round}`);
  }

  const host = await startHost({ home });
  try {
    const end = Date.now() + 20000;
    let restored = null;
    while (Date.now() < end) {
      restored = await host.exec('return document.documentElement.dataset.startup === "done" ? document.querySelectorAll(".leaflet-marker-icon").length : null');
      if (restored !== null) break;
      await new Promise((r) => setTimeout(r, 200));
    }
    assert.ok(restored > 0, 'the last file restored its waypoints');
  } finally {
    await host.quit();
  }
});
