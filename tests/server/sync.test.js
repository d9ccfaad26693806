// The three sync requests over real sockets, binding confirmation by mail and by the operator,
// CORS, and a server killed while pushes run.
import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { after, before, describe, test } from 'node:test';
import { binder, holdWriteLock, jsonRequest, liveToken, mailText, runCli, startServer, startSmtpSink, tempDir } from './harness.js';

const register = binder();
const auth = (email, key) => ({ 'X-Sync-Email': email, 'X-Sync-Key': key });
const pull = (url, email, key) => jsonRequest(`${url}/api/sync/pull`, { headers: auth(email, key) });
const push = (url, email, key, body) => jsonRequest(`${url}/api/sync/push`, { method: 'POST', headers: auth(email, key), body });

const state = (n) => ({
  version: 1, counters: { waypoint: n }, waypoints: [{ id: n, name: `КП ${n}` }], waypointSets: [], activeSetId: null,
  tracks: [], routes: [], gpxFiles: [], map: { layer: 'OSM' }, settings: {},
});

describe('sync', () => {
  let server;
  before(async () => { server = await startServer({ config: { registerPerClientPerHour: 1000 } }); });
  after(() => server.stop());

  test('register, push and pull with the right key; wrong keys are refused', async () => {
    const reg = await register(server.url, 'Nav@Example.ru', 'desk-1');
    assert.equal(reg.status, 200);
    assert.equal(reg.json.ok, true);
    assert.equal(reg.json.devices, 1);
    assert.match(reg.json.syncKey, /^[A-Za-z0-9_-]{43}$/);
    const key = reg.json.syncKey;

    const empty = await pull(server.url, 'nav@example.ru', key);
    assert.equal(empty.status, 200);
    assert.equal(typeof empty.json.error, 'string');

    const pushed = await push(server.url, 'nav@example.ru', key, state(7));
    assert.deepEqual(pushed.json, { ok: true, revision: 1 });
    const pulled = await pull(server.url, 'nav@example.ru', key);
    assert.equal(pulled.status, 200);
    const { _source, revision, ...doc } = pulled.json;
    assert.equal(_source, 'desktop');
    assert.equal(revision, 1);
    assert.deepEqual(doc, state(7));

    for (const [email, k] of [['nav@example.ru', key.slice(0, -1) + (key.endsWith('A') ? 'B' : 'A')], ['nav@example.ru', ''],
      ['other@example.ru', key]]) {
      const p = await pull(server.url, email, k);
      assert.equal(p.status, 401);
      assert.equal(typeof p.json.error, 'string');
      const q = await push(server.url, email, k, state(8));
      assert.equal(q.status, 401);
    }
    assert.equal((await pull(server.url, 'nav@example.ru', key)).json.counters.waypoint, 7);
  });

  test('a second device of a bound address waits for the operator', async () => {
    const first = await register(server.url, 'team@example.ru', 'desk-1');
    const second = await register(server.url, 'team@example.ru', 'phone-1', 'android');
    assert.equal(second.json.ok, false);
    assert.equal(second.json.syncKey, undefined);
    assert.match(second.json.error, /Привязать/);

    const approved = runCli(['approve', 'TEAM@example.ru', 'phone-1', '--data', server.dataDir]);
    assert.equal(approved.code, 0, approved.stderr);
    assert.match(approved.stdout, /phone-1/);
    assert.equal(runCli(['approve', 'nobody@example.ru', 'phone-1', '--data', server.dataDir]).code, 1);

    const again = await register(server.url, 'team@example.ru', 'phone-1', 'android');
    assert.equal(again.json.ok, true);
    assert.equal(again.json.devices, 2);
    await push(server.url, 'team@example.ru', again.json.syncKey, state(3));
    const fromFirst = await pull(server.url, 'team@example.ru', first.json.syncKey);
    assert.equal(fromFirst.json._source, 'android');
  });

  test('CORS answers the app origin and browser mode, not others', async () => {
    for (const origin of ['kestrune://app', 'http://127.0.0.1:8642']) {
      const pre = await fetch(`${server.url}/api/sync/push`, {
        method: 'OPTIONS',
        headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'content-type,x-sync-email,x-sync-key' },
      });
      assert.equal(pre.status, 204);
      assert.equal(pre.headers.get('access-control-allow-origin'), origin);
      assert.match(pre.headers.get('access-control-allow-headers'), /X-Sync-Key/);
      const res = await jsonRequest(`${server.url}/api/sync/pull`, { headers: { Origin: origin } });
      assert.equal(res.status, 401);
      assert.equal(res.headers.get('access-control-allow-origin'), origin);  // errors too, so the page can read them
    }
    const foreign = await jsonRequest(`${server.url}/api/live2/devices`, { headers: { Origin: 'https://evil.example' } });
    assert.equal(foreign.headers.get('access-control-allow-origin'), null);
  });

  test('hostile bodies get 400 or 413 with a JSON error and the server stays up', async () => {
    const { json: { syncKey } } = await register(server.url, 'hostile@example.ru', 'desk-1');
    const bodies = ['', 'null', '[]', '{"version":1,"tracks":{}}', '{"version":"1"}', '{"email":{}}', '{'.repeat(100000)];
    for (const body of bodies) {
      const r = await push(server.url, 'hostile@example.ru', syncKey, body);
      assert.equal(r.status, 400, body.slice(0, 40));
      assert.equal(typeof r.json.error, 'string');
      const g = await jsonRequest(`${server.url}/api/email/register`, { method: 'POST', body });
      assert.equal(g.status, 400, body.slice(0, 40));
      assert.equal(typeof g.json.error, 'string');
    }
    const huge = await fetch(`${server.url}/api/sync/push`, {
      method: 'POST', headers: { 'Content-Type': 'application/json', ...auth('hostile@example.ru', syncKey) },
      body: Buffer.alloc(40 * 1024 * 1024, 0x20),
    }).catch((e) => ({ status: 'reset', e }));
    if (huge.status !== 'reset') {
      assert.equal(huge.status, 413);
      assert.equal(typeof (await huge.json()).error, 'string');
    }
    assert.equal((await pull(server.url, 'hostile@example.ru', syncKey)).status, 200);
  });
});

// Sends only the head of a request that announces a large body; resolves with the answer's
// status line, which must come without the body ever being sent.
function headOnly(url, path, headers) {
  const { port } = new URL(url);
  return new Promise((resolve, reject) => {
    const sock = connect(Number(port), '127.0.0.1', () => {
      const lines = Object.entries({ Host: 'x', 'Content-Type': 'application/json', 'Content-Length': String(30 * 1024 * 1024), ...headers })
        .map(([k, v]) => `${k}: ${v}`);
      sock.write(`POST ${path} HTTP/1.1\r\n${lines.join('\r\n')}\r\n\r\n`);
    });
    let out = '';
    sock.on('data', (d) => { out += d; if (out.includes('\r\n\r\n')) { sock.destroy(); resolve(out.split('\r\n')[0]); } });
    sock.on('error', reject);
  });
}

describe('large bodies are refused before they are read', () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server.stop());

  test('a push without a valid key, and any other request, answer at once', async () => {
    await register(server.url, 'big@example.ru', 'desk-1');
    assert.match(await headOnly(server.url, '/api/sync/push', auth('big@example.ru', 'wrong')), / 401 /);
    assert.match(await headOnly(server.url, '/api/email/register', {}), / 413 /);
    assert.match(await headOnly(server.url, '/api/live2/report', {}), / 413 /);
  });
});

describe('binding confirmed by mail', () => {
  let server, smtp;
  before(async () => {
    smtp = await startSmtpSink();
    server = await startServer({
      // The first device without mail, as an operator may choose: this is about the second.
      config: { publicUrl: 'https://sync.kestrune.test', smtp: { url: smtp.url, from: 'sync@kestrune.test' }, confirmFirstDevice: false },
    });
  });
  after(async () => { await server.stop(); await smtp.close(); });

  test('the mail carries a link whose form confirms; pressing again gives the key', async () => {
    await register(server.url, 'rider@example.ru', 'desk-1');
    assert.equal(smtp.messages.length, 0);  // a new address needs no mail
    const asked = await register(server.url, 'rider@example.ru', 'phone-1', 'android');
    assert.equal(asked.json.ok, false);
    assert.match(asked.json.error, /письмо/);
    assert.equal(smtp.messages.length, 1);
    assert.match(smtp.messages[0].to[0], /<rider@example\.ru>/);
    const text = mailText(smtp.messages[0]);
    const token = /https:\/\/sync\.kestrune\.test\/api\/email\/confirm\?token=([A-Za-z0-9_-]+)/.exec(text)[1];

    const page = await fetch(`${server.url}/api/email/confirm?token=${token}`);
    assert.equal(page.status, 200);
    assert.match(await page.text(), /<form method="post"/);
    assert.equal((await register(server.url, 'rider@example.ru', 'phone-1', 'android')).json.ok, false);

    const confirmed = await fetch(`${server.url}/api/email/confirm`, {
      method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: `token=${token}`,
    });
    assert.equal(confirmed.status, 200);
    const done = await register(server.url, 'rider@example.ru', 'phone-1', 'android');
    assert.equal(done.json.ok, true);
    assert.equal(done.json.devices, 2);
    assert.equal((await pull(server.url, 'rider@example.ru', done.json.syncKey)).status, 200);
    assert.equal(smtp.messages.length, 1);
  });
});

describe('two servers on one data folder', () => {
  test('an HTTPS-facing and a plain one share accounts and documents', async () => {
    const dataDir = tempDir();
    const a = await startServer({ dataDir });
    const b = await startServer({ dataDir });
    try {
      const { json: { syncKey } } = await register(a.url, 'shared@example.ru', 'desk-1');
      await push(b.url, 'shared@example.ru', syncKey, state(11));
      assert.equal((await pull(a.url, 'shared@example.ru', syncKey)).json.counters.waypoint, 11);
      const token = await liveToken(b.url, 'car-9');
      assert.equal((await fetch(`${a.url}/?id=car-9&lat=1&lon=2&token=${token}`)).status, 200);
      assert.equal((await jsonRequest(`${b.url}/api/live2/devices`)).json.devices[0].deviceId, 'car-9');
    } finally {
      await a.stop();
      await b.stop();
    }
  });
});

describe('a store that cannot be written', () => {
  test('a push answers 503 with an error and the last document stays', async () => {
    const dataDir = tempDir();
    const server = await startServer({ dataDir });
    try {
      const { json: { syncKey } } = await register(server.url, 'locked@example.ru', 'desk-1');
      await push(server.url, 'locked@example.ru', syncKey, state(1));
      // Another process holds the write lock past the server's busy wait.
      const release = await holdWriteLock(dataDir);
      const refused = await push(server.url, 'locked@example.ru', syncKey, state(2));
      assert.equal(refused.status, 503);
      assert.match(refused.json.error, /не сохранено/);
      await release();
      assert.equal((await pull(server.url, 'locked@example.ru', syncKey)).json.counters.waypoint, 1);
      assert.deepEqual((await push(server.url, 'locked@example.ru', syncKey, state(3))).json, { ok: true, revision: 2 });
    } finally {
      await server.stop();
    }
  });
});

describe('a killed server', () => {
  test('keeps the last acknowledged push', async () => {
    const dataDir = tempDir();
    let server = await startServer({ dataDir });
    const { json: { syncKey } } = await register(server.url, 'crash@example.ru', 'desk-1');
    const padding = 'x'.repeat(512 * 1024);
    let acked = 0;
    let stop = false;
    const pusher = (async () => {
      for (let n = 1; !stop; n++) {
        const body = { ...state(n), gpxFiles: [{ name: 'pad.gpx', text: padding }] };
        try {
          const r = await push(server.url, 'crash@example.ru', syncKey, body);
          if (r.json?.ok) acked = n;
        } catch { return; }
      }
    })();
    while (acked < 5) await new Promise((r) => setTimeout(r, 10));
    await server.kill();
    stop = true;
    await pusher;
    const lastAcked = acked;
    server = await startServer({ dataDir });
    const pulled = await pull(server.url, 'crash@example.ru', syncKey);
    assert.equal(pulled.status, 200);
    // The push in flight when the process died may or may not have landed; nothing acknowledged is lost.
    assert.ok(pulled.json.counters.waypoint >= lastAcked, `${pulled.json.counters.waypoint} < ${lastAcked}`);
    assert.equal(pulled.json.gpxFiles[0].text.length, padding.length);
    await server.stop();
  });
});
