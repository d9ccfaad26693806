// The database under live traffic and under other processes: SQLite's write-ahead log stays
// bounded, reads answer while a write waits for another process's lock, and a binding
// request killed half way leaves the data as it was.
import assert from 'node:assert/strict';
import { existsSync, statSync } from 'node:fs';
import { describe, test } from 'node:test';
import { backend, holdWriteLock, jsonRequest, liveToken, sqlite as sql, startServer } from './harness.js';

const dbOf = (dataDir) => `${dataDir}/kestrune-server.sqlite`;
const walBytes = (dataDir) => (existsSync(`${dbOf(dataDir)}-wal`) ? statSync(`${dbOf(dataDir)}-wal`).size : 0);

// PostgreSQL keeps its own write-ahead log.
(backend === 'sqlite' ? describe : describe.skip)('the SQLite write-ahead log', () => {
  test('stays bounded over 10,000 reports of 500 devices while the list is read', async () => {
    const server = await startServer({ config: { live: { registerPerClientPerHour: 100000, reportsPerMinute: 100000 } } });
    try {
      const ids = Array.from({ length: 500 }, (_, i) => `dev-${i}`);
      const tokens = await Promise.all(ids.map((id) => liveToken(server.url, id)));
      let largest = 0;
      for (let i = 0; i < 10000; i += 50) {
        const reads = fetch(`${server.url}/api/live2/devices`).then((r) => r.text());
        await Promise.all(Array.from({ length: 50 }, (_, k) => {
          const n = (i + k) % ids.length;
          return fetch(`${server.url}/?id=${ids[n]}&lat=${50 + (i + k) * 1e-5}&lon=30&token=${tokens[n]}`)
            .then((r) => assert.equal(r.status, 200));
        }));
        await reads;
        largest = Math.max(largest, walBytes(server.dataDir));
      }
      // One checkpoint's worth (1,000 pages of 4 KiB) and its last transactions; unbounded it
      // passes 100 MB.
      assert.ok(largest < 8 * 1024 * 1024, `log reached ${largest} bytes`);
    } finally {
      await server.stop();
    }
  });
});

describe('another process holding the lock', () => {
  test('a device list answers while a report waits for the lock', async () => {
    const server = await startServer();
    try {
      const token = await liveToken(server.url, 'car-1');
      await fetch(`${server.url}/?id=car-1&lat=55&lon=37&token=${token}`);
      const release = await holdWriteLock(server.dataDir);
      const order = [];
      const report = fetch(`${server.url}/?id=car-1&lat=56&lon=38&token=${token}`)
        .then((r) => { order.push(`report ${r.status}`); });
      await new Promise((r) => setTimeout(r, 300));  // the report is in its busy wait now
      const list = await jsonRequest(`${server.url}/api/live2/devices`);
      order.push(`list ${list.status}`);
      await release();
      await report;
      assert.deepEqual(order, ['list 200', 'report 200']);  // the report lands once the lock is let go
      assert.equal(list.json.devices[0].lat, 55);
    } finally {
      await server.stop();
    }
  });
});

describe('a binding request killed half way', () => {
  test('leaves every row as it was: the clean-up and the new request commit together', async () => {
    const config = { approveBindings: true };
    let server = await startServer({ config });
    const dataDir = server.dataDir;
    await jsonRequest(`${server.url}/api/email/register`, { method: 'POST', body: { email: 'old@example.ru', deviceId: 'desk-old' } });
    await server.stop();
    // The old request is past its two days; the new request's insert is made slow, so the
    // process can be killed between the clean-up and the insert.
    sql(dataDir, `UPDATE pending_bindings SET created_ms = created_ms - ${3 * 24 * 3600 * 1000};`);
    sql(dataDir, backend === 'sqlite'
      ? `CREATE TRIGGER slow BEFORE INSERT ON pending_bindings BEGIN
          SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000000) SELECT x FROM c);
        END;`
      : `CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_sleep(5); RETURN NEW; END $$;
        CREATE TRIGGER slow BEFORE INSERT ON pending_bindings FOR EACH ROW EXECUTE FUNCTION slow();`);
    server = await startServer({ dataDir, config });
    const asked = jsonRequest(`${server.url}/api/email/register`, { method: 'POST', body: { email: 'new@example.ru', deviceId: 'desk-new' } })
      .catch(() => 'no answer');
    await new Promise((r) => setTimeout(r, 700));
    await server.kill();
    assert.equal(await asked, 'no answer');
    const names = backend === 'sqlite' ? 'group_concat(email)' : "string_agg(email, ',')";
    assert.equal(sql(dataDir, `SELECT ${names} FROM pending_bindings`), 'old@example.ru');
  });
});
