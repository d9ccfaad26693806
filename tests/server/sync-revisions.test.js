// Revisions of the sync document over real sockets: a push replaces only the kinds it carries,
// a push from a stale base is refused with 409, the pull says which revision it answers, and a
// server killed during pushes keeps one whole revision. The "old client" here sends the
// protocol's bodies as they were before revisions (no baseRevision).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { jsonRequest, startServer, tempDir } from './harness.js';

const register = (url, email, deviceId, deviceType = 'desktop') =>
  jsonRequest(`${url}/api/email/register`, { method: 'POST', body: { email, deviceId, deviceType } });
const auth = (email, key) => ({ 'X-Sync-Email': email, 'X-Sync-Key': key });
const pull = (url, email, key) => jsonRequest(`${url}/api/sync/pull`, { headers: auth(email, key) });
const push = (url, email, key, body) => jsonRequest(`${url}/api/sync/push`, { method: 'POST', headers: auth(email, key), body });

const wpt = (num, name) => ({ lat: 56, lng: 37, name, num, source: 'desktop', syncedAt: null });
const trk = (id, name) => ({ id, name, points: [{ lat: 1, lng: 2 }], source: 'desktop', syncedAt: null });
// A body as the protocol lists it: only the ticked kinds.
function body(kinds, extra = {}) {
  const b = { version: 1, counters: { wpCounter: 9, trackIdCounter: 9 } };
  if (kinds.waypoints) Object.assign(b, { waypoints: kinds.waypoints, waypointSets: [{ id: 1, name: 'Набор 1', visible: true }], activeSetId: 1 });
  if (kinds.tracks) b.tracks = kinds.tracks;
  return { ...b, map: { layer: 'OSM' }, settings: {}, ...extra };
}

describe('sync revisions', () => {
  let server;
  let n = 0;
  // A fresh account for each test.
  async function account() {
    n += 1;
    const email = `rev${n}@example.ru`;
    const { json } = await register(server.url, email, `desk-${n}`);
    return { email, key: json.syncKey };
  }
  before(async () => { server = await startServer({ config: { registerPerClientPerHour: 1000, syncPerMinute: 10000 } }); });
  after(() => server.stop());

  test('a push of tracks only keeps the stored waypoints and sets', async () => {
    const { email, key } = await account();
    assert.equal((await push(server.url, email, key, body({ waypoints: [wpt(1, 'Клин')], tracks: [] }))).status, 200);
    assert.equal((await push(server.url, email, key, body({ tracks: [trk(1, 'Утро')] }))).status, 200);
    const { json } = await pull(server.url, email, key);
    assert.deepEqual(json.waypoints.map((w) => w.name), ['Клин']);
    assert.deepEqual(json.waypointSets.map((s) => s.name), ['Набор 1']);
    assert.equal(json.activeSetId, 1);
    assert.deepEqual(json.tracks.map((t) => t.name), ['Утро']);
    // The wire order of the keys stays that of the protocol.
    assert.deepEqual(Object.keys(json), ['_source', 'revision', 'version', 'counters', 'waypoints', 'waypointSets',
      'activeSetId', 'tracks', 'map', 'settings']);
  });

  test('revisions count pushes; a stale or unknown base is refused with 409 and changes nothing', async () => {
    const { email, key } = await account();
    const first = await push(server.url, email, key, body({ waypoints: [wpt(1, 'Клин')] }, { baseRevision: 0 }));
    assert.deepEqual(first.json, { ok: true, revision: 1 });
    assert.equal((await pull(server.url, email, key)).json.revision, 1);
    // A client that never pulled (base 0), one from the future (5), and one that is one behind.
    const second = await push(server.url, email, key, body({ waypoints: [wpt(2, 'Дмитров')] }, { baseRevision: 1 }));
    assert.deepEqual(second.json, { ok: true, revision: 2 });
    for (const base of [0, 1, 5]) {
      const refused = await push(server.url, email, key, body({ waypoints: [] }, { baseRevision: base }));
      assert.equal(refused.status, 409, `base ${base}`);
      assert.equal(refused.json.revision, 2);
      assert.equal(typeof refused.json.error, 'string');
    }
    const { json } = await pull(server.url, email, key);
    assert.equal(json.revision, 2);
    assert.deepEqual(json.waypoints.map((w) => w.name), ['Дмитров']);
    assert.equal('baseRevision' in json, false);
  });

  test('an old client without baseRevision is taken, per kind, and counts a revision', async () => {
    const { email, key } = await account();
    await push(server.url, email, key, body({ waypoints: [wpt(1, 'Клин')], tracks: [trk(1, 'Утро')] }, { baseRevision: 0 }));
    const old = await push(server.url, email, key, body({ tracks: [] }));
    assert.deepEqual(old.json, { ok: true, revision: 2 });
    const { json } = await pull(server.url, email, key);
    assert.deepEqual([json.revision, json.waypoints.length, json.tracks.length], [2, 1, 0]);
  });

  test('a bad baseRevision is 400 and the stored revision stays', async () => {
    const { email, key } = await account();
    await push(server.url, email, key, body({ tracks: [] }));
    for (const base of [-1, 1.5, '1', null, [], {}]) {
      const r = await push(server.url, email, key, body({ tracks: [trk(2, 'x')] }, { baseRevision: base }));
      assert.equal(r.status, 400, JSON.stringify(base));
      assert.match(r.json.error, /baseRevision/);
    }
    const { json } = await pull(server.url, email, key);
    assert.deepEqual([json.revision, json.tracks.length], [1, 0]);
  });

  test('concurrent pushes from one base: exactly one is taken', async () => {
    const { email, key } = await account();
    await push(server.url, email, key, body({ tracks: [] }, { baseRevision: 0 }));
    const answers = await Promise.all(Array.from({ length: 8 }, (_, i) =>
      push(server.url, email, key, body({ tracks: [trk(i + 1, `t${i}`)] }, { baseRevision: 1 }))));
    assert.deepEqual(answers.map((a) => a.status).sort(), [200, 409, 409, 409, 409, 409, 409, 409]);
    const taken = answers.findIndex((a) => a.status === 200);
    const { json } = await pull(server.url, email, key);
    assert.deepEqual([json.revision, json.tracks[0].name], [2, `t${taken}`]);
  });
});

describe('a server killed during revisioned pushes', () => {
  test('keeps one whole revision: every kind of the same push', async () => {
    const dataDir = tempDir();
    let server = await startServer({ dataDir, config: { syncPerMinute: 100000 } });
    const { json: { syncKey } } = await register(server.url, 'kill@example.ru', 'desk-1');
    const padding = 'x'.repeat(256 * 1024);
    // Push n carries the mark n in each of its kinds.
    const marked = (n, base) => ({
      ...body({ waypoints: [wpt(n, `w${n}`)], tracks: [trk(n, `t${n}`)] }, { baseRevision: base }),
      routes: [{ id: n, name: `r${n}`, points: [] }], gpxFiles: [{ name: `g${n}.gpx`, content: padding }],
    });
    let acked = 0;
    let stop = false;
    const pusher = (async () => {
      for (let n = 1; !stop; n++) {
        try {
          const r = await push(server.url, 'kill@example.ru', syncKey, marked(n, n - 1));
          if (r.json?.ok) acked = n;
          else return;
        } catch { return; }
      }
    })();
    while (acked < 5) await new Promise((r) => setTimeout(r, 5));
    await server.kill();
    stop = true;
    await pusher;
    server = await startServer({ dataDir });
    try {
      const { json } = await pull(server.url, 'kill@example.ru', syncKey);
      const r = json.revision;
      assert.ok(r >= acked, `${r} < ${acked}`);
      assert.deepEqual([json.waypoints[0].name, json.tracks[0].name, json.routes[0].name, json.gpxFiles[0].name],
        [`w${r}`, `t${r}`, `r${r}`, `g${r}.gpx`]);
    } finally {
      await server.stop();
    }
  });
});
