// Bodies are held to their route's limit whatever their framing (chunked floods), and to a JSON
// nesting depth before any parser or printer walks them (deep nesting), over real sockets.
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { after, before, describe, test } from 'node:test';
import { jsonRequest, peakRssMb, startServer } from './harness.js';

const MiB = 1024 * 1024;

// POSTs `total` bytes with chunked framing (no Content-Length), as fast as the server takes them;
// gives the answer's status and body and how much was sent before it came.
function chunkedPost(url, path, total, { headers = {}, fill = '1' } = {}) {
  const chunk = Buffer.alloc(64 * 1024, fill);
  const u = new URL(url);
  return new Promise((resolve) => {
    let sent = 0;
    let done = false;
    const finish = (r) => {
      if (done) return;
      done = true;
      req.destroy();
      resolve({ ...r, sent });
    };
    const req = request({ host: u.hostname, port: u.port, method: 'POST', path, agent: false,
      headers: { 'Content-Type': 'application/json', ...headers } }, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => finish({ status: res.statusCode, body }));
      res.on('error', () => finish({ status: res.statusCode, body }));
    });
    req.on('error', () => finish({ status: 0, body: '' }));
    const pump = () => {
      while (!done && sent < total) {
        sent += chunk.length;
        if (!req.write(chunk)) { req.once('drain', pump); return; }
      }
      if (!done) req.end();
    };
    pump();
  });
}

const deep = (levels) => '['.repeat(levels) + ']'.repeat(levels);

describe('request limits', () => {
  let server;
  let sync;
  before(async () => {
    server = await startServer({ config: { maxDocumentBytes: 4 * MiB } });
    // A new address gets its key at once: the push below is what an anonymous client can send.
    const reg = await jsonRequest(`${server.url}/api/email/register`, {
      method: 'POST', body: { email: 'deep@example.ru', deviceId: 'dev-1', deviceType: 'desktop' },
    });
    assert.equal(reg.json.ok, true);
    sync = { 'X-Sync-Email': 'deep@example.ru', 'X-Sync-Key': reg.json.syncKey };
  });
  after(() => server.stop());

  test('a chunked body past its route\'s limit gets 413 and is not read to its end', async () => {
    const cases = [
      ['/api/live2/report', {}, 1 * MiB],
      ['/', {}, 1 * MiB],
      ['/api/email/register', {}, 1 * MiB],
      ['/api/email/confirm', { 'Content-Type': 'application/x-www-form-urlencoded' }, 1 * MiB],
      ['/api/sync/push', null, 4 * MiB],
    ];
    for (const [path, headers, limit] of cases) {
      const r = await chunkedPost(server.url, path, 16 * MiB, { headers: headers ?? sync });
      assert.equal(r.status, 413, path);
      assert.equal(JSON.parse(r.body).ok, false, path);
      assert.ok(r.sent < limit + 8 * MiB, `${path}: ${r.sent} bytes went in`);
    }
    // Paths and methods without a body of their own are answered without reading one.
    for (const [path, method, status] of [['/no-such-path', 'POST', 404], ['/api/live2/report', 'PUT', 405]]) {
      const u = new URL(server.url);
      const r = await new Promise((resolve) => {
        const req = request({ host: u.hostname, port: u.port, method, path, agent: false }, (res) => {
          res.resume();
          res.on('end', () => resolve(res.statusCode));
        });
        req.on('error', () => resolve(0));
        req.write(Buffer.alloc(64 * 1024));  // chunked, never ended
      });
      assert.equal(r, status, `${method} ${path}`);
    }
  });

  test('eight parallel chunked floods of 30 MiB leave the server small and answering', async () => {
    const floods = await Promise.all(Array.from({ length: 8 }, () => chunkedPost(server.url, '/api/live2/report', 30 * MiB)));
    for (const r of floods) assert.equal(r.status, 413);
    assert.ok(peakRssMb(server) < 200, `peak RSS ${peakRssMb(server)} MB`);
    assert.equal((await jsonRequest(`${server.url}/api/live2/devices`)).status, 200);
  });

  test('100,000 levels of nesting get 400 on every route, the push with "error" too, and the server stays up', async () => {
    const hostile = [
      ['/api/sync/push', sync, `{"version":1,"error":"x","_source":"y","map":{},"deep":${deep(100000)}}`],
      ['/api/sync/push', sync, `{"version":1,"counters":${'{"a":'.repeat(100000)}1${'}'.repeat(100000)}}`],
      ['/api/live2/report', {}, `{"deviceId":"d","lat":1,"lon":2,"x":${deep(100000)}}`],
      ['/', {}, `{"device_id":"d","location":${deep(100000)}}`],
      ['/api/email/register', {}, `{"email":"a@example.ru","deviceId":"d","x":${deep(100000)}}`],
    ];
    for (const [path, headers, body] of hostile) {
      const r = await jsonRequest(`${server.url}${path}`, { method: 'POST', headers, body });
      assert.equal(r.status, 400, path);
      assert.match(r.json.error, /вложенност/, path);
    }
    // Brackets inside texts are not nesting; ordinary depth passes.
    const fine = await jsonRequest(`${server.url}/api/sync/push`, {
      method: 'POST', headers: sync, body: { version: 1, settings: { note: '['.repeat(1000) }, map: { a: { b: { c: [[[1]]] } } } },
    });
    assert.equal(fine.status, 200);
    const pulled = await jsonRequest(`${server.url}/api/sync/pull`, { headers: sync });
    assert.equal(pulled.json.settings.note, '['.repeat(1000));
  });
});
