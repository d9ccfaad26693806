// The host is killed with SIGKILL while the page writes a large state file through it, each
// time once the host's write log shows that a write has begun; every time "session.json" must
// be a whole document that restores. The same kills against a writer that is not atomic must
// tear the file at least once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startHost, tempHome, hostPid } from './host-harness.js';
import { buildAppState } from '../../../page/state-document.js';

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

// Bytes of the host's write log (KESTRUNE_TEST_WRITE_LOG): it grows by one line, the path of
// session.json, as each write begins. Its size is cheap to watch closely.
const logSize = (log) => (existsSync(log) ? statSync(log).size : 0);

// Whether the state file is one whole document as written.
function wholeDocument(file) {
  try {
    const doc = JSON.parse(readFileSync(file, 'utf8'));
    return doc.version === 1 && doc.waypoints.length === WAYPOINTS && doc.tracks[0].points.length === TRACK_POINTS;
  } catch {
    return false;
  }
}

// Rounds of: start the host, let the page rewrite the file over and over (each time with
// another first name, as bytes the way the state file is written, and as text), and SIGKILL
// the host while a write is under way: right after the log says the first, second or third
// write of the round has begun. Gives, per round, whether the file was whole afterwards.
async function killDuringWrites(home, file, rounds, env = {}) {
  const log = path.join(home, 'writes.log');
  const outcomes = [];
  for (let round = 0; round < rounds; round++) {
    const host = await startHost({ home, env: { KESTRUNE_TEST_WRITE_LOG: log, ...env } });
    const pid = hostPid(home);
    const line = Buffer.byteLength(`${file}\n`);
    await host.exec(`
      const fs = __KESTRUNE__.fs; const file = arguments[0];
      fs.readTextFile(file).then(async (base) => {
        const enc = new TextEncoder();
        for (let n = 0; ; n++) {
          const next = base.replace(/ROUND-\\d{6}/, 'ROUND-' + String(n % 1e6).padStart(6, '0'));
          if (n % 2) await fs.writeFile(file, enc.encode(next)); else await fs.writeTextFile(file, next);
        }
      });`, file);
    const target = logSize(log) + line * (1 + (round % 3));
    const end = Date.now() + 60000;
    while (logSize(log) < target && Date.now() < end) await new Promise((r) => setImmediate(r));
    assert.ok(logSize(log) >= target, `round ${round}: the writes began`);
    process.kill(pid, 'SIGKILL');
    await host.quit();
    outcomes.push(wholeDocument(file));
  }
  return outcomes;
}

function stateFolder() {
  const home = tempHome();
  const dir = path.join(home, 'Documents', 'Kestrune');
  const file = path.join(dir, 'session.json');
  mkdirSync(dir, { recursive: true });
  const text = JSON.stringify(largeState(), null, 2);
  writeFileSync(file, text);
  assert.ok(text.length > 8e6, `a large state (${text.length} characters)`);
  return { home, file };
}

test('SIGKILL during large state writes never leaves a torn session.json', async () => {
  const { home, file } = stateFolder();
  const outcomes = await killDuringWrites(home, file, 8);
  assert.deepEqual(outcomes, outcomes.map(() => true), 'session.json was whole after every kill');

  const host = await startHost({ home });
  try {
    const end = Date.now() + 20000;
    let restored = null;
    while (Date.now() < end) {
      // Waypoints are counted where the user sees them: the set selector's "(N)" (markers
      // themselves may be drawn on the canvas).
      restored = await host.exec('if (document.documentElement.dataset.startup !== "done") return null;'
        + ' return [...document.querySelectorAll("#wpt-set-select option")].reduce((n, o) => n + Number((o.textContent.match(/\\((\\d+)\\)/) || [0, 0])[1]), 0);');
      if (restored !== null) break;
      await new Promise((r) => setTimeout(r, 200));
    }
    assert.equal(restored, WAYPOINTS, 'the last file restored all its waypoints');
  } finally {
    await host.quit();
  }
});

// The same kills against a writer that writes in place (a test-only switch): the test above
// must be able to see a torn file, or it proves nothing.
test('the same kills tear the file when writes are not atomic', async () => {
  const { home, file } = stateFolder();
  const outcomes = await killDuringWrites(home, file, 4, { KESTRUNE_TEST_UNSAFE_WRITES: '1' });
  assert.ok(outcomes.includes(false), `a torn file was seen (rounds: ${outcomes.join(' ')})`);
});
