// Several server processes on one PostgreSQL database, over real sockets: a device reporting to
// one is listed by the other, a push through one and a pull through the other see the same
// revision, two pushes on one base never both win, rate limits and pickup tokens hold across
// processes; and SIGKILL of a server or of PostgreSQL itself during pushes and reports tears no
// document and gives no wrong answer (503 while the database is away, then on by itself).
// Runs on a throw-away cluster of its own whatever KESTRUNE_TEST_DATABASE says.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { binder, jsonRequest, liveToken, runCli, startServer } from './harness.js';
import { startPostgres } from './postgres.js';

const LISTED_WITHIN_MS = 2000;  // the bound docs/server.md gives for the device list

const auth = (email, key) => ({ 'X-Sync-Email': email, 'X-Sync-Key': key });
const pull = (server, email, key) => jsonRequest(`${server.url}/api/sync/pull`, { headers: auth(email, key) });
const push = (server, email, key, body) =>
  jsonRequest(`${server.url}/api/sync/push`, { method: 'POST', headers: auth(email, key), body });
const report = (server, id, token, lat) => fetch(`${server.url}/?id=${id}&lat=${lat}&lon=37&token=${token}`);
const devices = async (server) => (await jsonRequest(`${server.url}/api/live2/devices`)).json?.devices ?? [];

// Push n writes n into two kinds at once: a document holding two different numbers is torn.
const body = (n, baseRevision) => ({
  version: 1, counters: { wpCounter: n, trackIdCounter: n }, baseRevision,
  waypoints: [{ lat: 56, lng: 37, name: `КП ${n}`, num: n, source: 'desktop', syncedAt: null }],
  waypointSets: [{ id: 1, name: 'Набор 1', visible: true }], activeSetId: 1,
  tracks: [{ id: n, name: `Трек ${n}`, points: [{ lat: 1, lng: 2 }], source: 'desktop', syncedAt: null }],
  map: {}, settings: {},
});
const numberOf = (doc) => {
  assert.equal(doc.waypoints[0].num, doc.tracks[0].id, `a torn document: ${JSON.stringify(doc)}`);
  return doc.tracks[0].id;
};

async function until(what, check, ms = LISTED_WITHIN_MS) {
  const t0 = Date.now();
  for (;;) {
    if (await check()) return Date.now() - t0;
    assert.ok(Date.now() - t0 < ms, `${what}: not within ${ms} ms`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Limits out of the way of the traffic below (the test of the limits sets its own).
const config = {
  registerPerClientPerHour: 1000, syncPerMinute: 100000,
  live: { reportsPerMinute: 1000000, registerPerClientPerHour: 1000 },
};
const startOn = (database, extra = {}) => startServer({ args: ['--database', database], config: { ...config, ...extra } });

let pg;
before(async () => { pg = await startPostgres(); });
after(() => pg.remove());

describe('two server processes on one PostgreSQL database', () => {
  let a, b;
  before(async () => {
    const database = pg.createDatabase();
    [a, b] = await Promise.all([startOn(database), startOn(database)]);
  });
  after(async () => { await a.stop(); await b.stop(); });

  test('a device reporting to one is listed by the other within 2 s', async () => {
    const token = await liveToken(b.url, 'car-7');  // registered on one, reporting to the other
    assert.equal((await report(a, 'car-7', token, 55.5)).status, 200);
    const ms = await until('the report listed by the other process',
      async () => (await devices(b)).some((d) => d.deviceId === 'car-7' && d.lat === 55.5));
    console.log(`listed by the other process after ${ms} ms`);
    assert.equal((await report(b, 'car-7', 'wrong-token', 56)).status, 401);
  });

  test('a push through one and a pull through the other see the same revision; one base wins once', async () => {
    const { json: { syncKey } } = await binder()(a.url, 'shared@example.ru', 'desk-1');
    assert.deepEqual((await push(a, 'shared@example.ru', syncKey, body(1, 0))).json, { ok: true, revision: 1 });
    const pulled = await pull(b, 'shared@example.ru', syncKey);
    assert.equal(pulled.json.revision, 1);
    assert.equal(numberOf(pulled.json), 1);
    assert.equal((await push(b, 'shared@example.ru', syncKey, body(2, 1))).json.revision, 2);
    assert.equal((await push(a, 'shared@example.ru', syncKey, body(3, 1))).status, 409);  // stale across processes
    for (let base = 2; base < 12; base++) {
      const answers = await Promise.all([a, b].map((s, i) => push(s, 'shared@example.ru', syncKey, body(base * 10 + i, base))));
      assert.deepEqual(answers.map((r) => r.status).sort(), [200, 409], `base ${base}`);
      assert.equal(answers.find((r) => r.status === 200).json.revision, base + 1);
    }
    const last = await pull(a, 'shared@example.ru', syncKey);
    assert.equal(last.json.revision, 12);
    assert.deepEqual((await pull(b, 'shared@example.ru', syncKey)).json, last.json);
  });

  test('rate limits count the requests of both processes', async () => {
    const database = pg.createDatabase();
    const limited = await Promise.all([startOn(database, { syncPerMinute: 6 }), startOn(database, { syncPerMinute: 6 })]);
    try {
      const { json: { syncKey } } = await binder()(limited[0].url, 'limited@example.ru', 'desk-1');
      const statuses = [];
      for (let i = 0; i < 10; i++) statuses.push((await pull(limited[i % 2], 'limited@example.ru', syncKey)).status);
      assert.deepEqual(statuses, [200, 200, 200, 200, 200, 200, 429, 429, 429, 429]);
    } finally {
      await Promise.all(limited.map((s) => s.stop()));
    }
  });

  test('a binding approved by the operator is picked up through the other process', async () => {
    const database = pg.createDatabase();
    const [one, two] = await Promise.all([startOn(database, { approveBindings: true }), startOn(database, { approveBindings: true })]);
    try {
      const bind = binder();
      const waiting = await bind(one.url, 'team@example.ru', 'phone-1', 'android');
      assert.equal(waiting.json.ok, false);
      assert.equal(waiting.json.syncKey, undefined);
      assert.equal(runCli(['approve', 'team@example.ru', 'phone-1', '--database', database]).code, 0);
      const picked = await bind(two.url, 'team@example.ru', 'phone-1', 'android');
      assert.equal(picked.status, 200);
      assert.ok(picked.json.syncKey);
      assert.equal((await bind(one.url, 'team@example.ru', 'phone-1', 'android')).json?.syncKey, undefined);  // once only
      assert.equal((await pull(one, 'team@example.ru', picked.json.syncKey)).status, 200);  // the key works on both
    } finally {
      await one.stop();
      await two.stop();
    }
  });
});

test('the database password never reaches the log: the URL is shown masked', async () => {
  const secret = 'pw-never-shown';
  const database = pg.createDatabase().replace('postgresql://postgres@', `postgresql://postgres:${secret}@`);
  const server = await startOn(database);
  try {
    assert.equal((await jsonRequest(`${server.url}/api/live2/devices`)).status, 200);
    assert.ok(server.log.some((l) => l.includes('База данных: PostgreSQL postgresql://postgres:***@/')), server.log.join('\n'));
    const listed = runCli(['live-devices', '--database', database]);
    assert.equal(listed.code, 0, listed.stderr);
    const unreachable = runCli(['live-devices', '--database', database.replace(/port=\d+/, 'port=1')]);
    assert.equal(unreachable.code, 2);
    assert.match(unreachable.stderr, /PostgreSQL недоступна/);
    for (const text of [...server.log, listed.stdout, listed.stderr, unreachable.stderr]) assert.ok(!text.includes(secret), text);
  } finally {
    await server.stop();
  }
});

// Pushes one after another from the last acknowledged revision, and reports, until stop();
// gives what was acknowledged and every status seen.
function traffic(server, email, key, token) {
  const seen = { pushed: 0, revision: 0, reported: 0, statuses: new Set(), wrong: [] };
  let stopped = false;
  const pusher = (async () => {
    for (let n = 1; !stopped; n++) {
      const r = await push(server(), email, key, body(n, seen.revision)).catch(() => ({ status: 'no answer' }));
      seen.statuses.add(r.status);
      if (r.status === 200) {
        if (r.json.revision !== seen.revision + 1) seen.wrong.push(`push on ${seen.revision} gave ${r.json.revision}`);
        seen.revision = r.json.revision;
        seen.pushed = n;
      } else if (r.status === 409) {
        // The last push was committed though its answer was lost: its revision is the base now.
        const now = await pull(server(), email, key).catch(() => null);
        if (now?.status === 200) seen.revision = now.json.revision;
      } else if (r.status === 503 && typeof r.json?.error !== 'string') {
        seen.wrong.push(`a 503 without the error body: ${r.text}`);
      }
    }
  })();
  const reporter = (async () => {
    for (let n = 1; !stopped; n++) {
      const r = await report(server(), 'car-1', token, 50 + n / 1000).catch(() => ({ status: 'no answer' }));
      seen.statuses.add(r.status);
      if (r.status === 200) seen.reported = n;
    }
  })();
  return { seen, stop: async () => { stopped = true; await Promise.all([pusher, reporter]); } };
}

describe('SIGKILL during pushes and reports', () => {
  test('of one server process: the other serves the last acknowledged push, whole', async () => {
    const database = pg.createDatabase();
    const [a, b] = await Promise.all([startOn(database), startOn(database)]);
    try {
      const { json: { syncKey } } = await binder()(a.url, 'kill@example.ru', 'desk-1');
      const token = await liveToken(a.url, 'car-1');
      let target = a;
      const load = traffic(() => target, 'kill@example.ru', syncKey, token);
      await until('pushes under way', () => load.seen.pushed >= 20 && load.seen.reported >= 20, 10000);
      await a.kill();
      const acked = { ...load.seen };
      target = b;  // as a proxy in front would: the client goes on through the other process
      await new Promise((r) => setTimeout(r, 500));
      await load.stop();
      assert.deepEqual(load.seen.wrong, []);
      const doc = (await pull(b, 'kill@example.ru', syncKey)).json;
      assert.ok(doc.revision >= acked.revision, `revision ${doc.revision} < acknowledged ${acked.revision}`);
      assert.ok(numberOf(doc) >= acked.pushed);
      assert.ok((await devices(b)).find((d) => d.deviceId === 'car-1').lat >= 50 + acked.reported / 1000);
    } finally {
      await a.stop();
      await b.stop();
    }
  });

  test('of PostgreSQL: 503 while it is away, then the same process goes on; nothing torn', async () => {
    const database = pg.createDatabase();
    const server = await startOn(database);
    try {
      const { json: { syncKey } } = await binder()(server.url, 'crash@example.ru', 'desk-1');
      const token = await liveToken(server.url, 'car-1');
      const load = traffic(() => server, 'crash@example.ru', syncKey, token);
      await until('pushes under way', () => load.seen.pushed >= 20 && load.seen.reported >= 20, 10000);
      await pg.crash();
      const acked = { ...load.seen };
      await until('503 while the database is away', () => load.seen.statuses.has(503), 5000);
      const health = await jsonRequest(`${server.adminUrl}/healthz`);
      assert.equal(health.status, 503);
      assert.match(health.json.error, /база данных недоступна/);
      const down = await pull(server, 'crash@example.ru', syncKey);
      assert.equal(down.status, 503);
      assert.match(down.json.error, /повторите позже/);
      await pg.start();
      const pushedBefore = load.seen.pushed;
      await until('pushes after the restart', () => load.seen.pushed > pushedBefore + 5, 15000);
      load.seen.statuses.clear();  // back: from now on every answer is a success
      await new Promise((r) => setTimeout(r, 500));
      await load.stop();
      assert.deepEqual([...load.seen.statuses], [200]);
      assert.deepEqual(load.seen.wrong, []);
      assert.equal((await jsonRequest(`${server.adminUrl}/healthz`)).status, 200);
      const doc = (await pull(server, 'crash@example.ru', syncKey)).json;
      assert.ok(doc.revision > acked.revision);
      assert.ok(numberOf(doc) >= load.seen.pushed);
      // Positions sit in an unlogged table, emptied by the crash: the next reports fill it again.
      assert.ok((await devices(server)).some((d) => d.deviceId === 'car-1'));
    } finally {
      await server.stop();
    }
  });
});
