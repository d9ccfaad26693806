// Attacks on accounts as they were run against the server, each from a second person on
// another address (the server sits behind a trusted proxy on loopback, so X-Forwarded-For
// tells the two apart): claiming an address first, collecting a key by a known device id,
// approving the wrong device, locking the owner out, phishing text in the mail.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { jsonRequest, mailText, runCli, startServer, startSmtpSink } from './harness.js';

const OWNER = '198.51.100.7';
const ATTACKER = '203.0.113.9';

const from = (addr) => ({ 'X-Forwarded-For': addr });
const register = (url, body, addr) =>
  jsonRequest(`${url}/api/email/register`, { method: 'POST', headers: from(addr), body: { deviceType: 'desktop', ...body } });
const pull = (url, email, key, addr) =>
  jsonRequest(`${url}/api/sync/pull`, { headers: { 'X-Sync-Email': email, 'X-Sync-Key': key, ...from(addr) } });
const state = { version: 1, counters: {}, waypoints: [{ id: 1, name: 'КП 1' }], map: {}, settings: {} };

describe('the first claimant of an address', () => {
  test('waits for confirmation whenever mail or approve confirms devices; the start says when nobody does', async () => {
    const smtp = await startSmtpSink();
    const cases = [
      { name: 'mail', config: { publicUrl: 'https://sync.kestrune.test', smtp: { url: smtp.url, from: 'sync@kestrune.test' } }, waits: true },
      { name: 'approve', config: { approveBindings: true }, waits: true },
      { name: 'neither', config: {}, waits: false },
    ];
    for (const c of cases) {
      const server = await startServer({ config: { ...c.config, trustedProxies: ['127.0.0.1'] } });
      try {
        const first = await register(server.url, { email: 'owner@example.ru', deviceId: 'attacker-1' }, ATTACKER);
        assert.equal(first.json.ok, !c.waits, c.name);
        assert.equal(first.json.syncKey === undefined, c.waits, c.name);
        const warned = server.log.some((l) => l.includes('достаётся тому, кто первым'));
        assert.equal(warned, !c.waits, `${c.name}: ${server.log.join('\n')}`);
      } finally {
        await server.stop();
      }
    }
    assert.equal(smtp.messages.length, 1);  // the mail case mailed the owner's address
    assert.match(smtp.messages[0].to[0], /<owner@example\.ru>/);
    await smtp.close();
  });
});

describe('bindings waiting for the operator', () => {
  let server;
  before(async () => {
    server = await startServer({ config: { approveBindings: true, trustedProxies: ['127.0.0.1'], registerPerClientPerHour: 1000 } });
  });
  after(() => server.stop());

  test('the key goes only to the request holding the pickup token, never by the device id alone', async () => {
    const email = 'rider@example.ru';
    const asked = await register(server.url, { email, deviceId: 'desktop-owner' }, OWNER);
    assert.equal(asked.json.ok, false);
    assert.match(asked.json.pickupToken, /^[A-Za-z0-9_-]{43}$/);

    // The attacker knows the id: asking again with it, with junk tokens or none, collects nothing
    // and cannot replace the owner's request.
    for (const pickupToken of [undefined, 'x'.repeat(43), asked.json.pickupToken.slice(0, -1) + 'A', '../../etc', 7]) {
      const r = await register(server.url, { email, deviceId: 'desktop-owner', ...(pickupToken === undefined ? {} : { pickupToken }) }, ATTACKER);
      assert.equal(r.json.syncKey, undefined, String(pickupToken));
      assert.equal(r.json.pickupToken, undefined, String(pickupToken));
    }
    assert.equal(runCli(['approve', email, 'desktop-owner', '--data', server.dataDir]).code, 0);
    for (const pickupToken of [undefined, 'y'.repeat(43)]) {
      const r = await register(server.url, { email, deviceId: 'desktop-owner', ...(pickupToken ? { pickupToken } : {}) }, ATTACKER);
      assert.equal(r.json.ok, false);
      assert.equal(r.json.syncKey, undefined);
      assert.match(r.json.error, /только она/);
    }
    const owner = await register(server.url, { email, deviceId: 'desktop-owner', pickupToken: asked.json.pickupToken }, OWNER);
    assert.equal(owner.json.ok, true);
    assert.equal((await pull(server.url, email, owner.json.syncKey, OWNER)).status, 200);
  });

  test('devices lists who asked from where; approve and revoke take one device; approve EMAIL alone approves nothing', async () => {
    const email = 'team@example.ru';
    const mine = await register(server.url, { email, deviceId: 'desktop-mine' }, OWNER);
    await new Promise((r) => setTimeout(r, 5));
    const theirs = await register(server.url, { email, deviceId: 'phone-theirs', deviceType: 'android' }, ATTACKER);

    const listed = runCli(['devices', email, '--data', server.dataDir]);
    assert.equal(listed.code, 0, listed.stderr);
    const rows = listed.stdout.trim().split('\n').map((l) => l.split('\t'));
    assert.deepEqual(rows.map((r) => [r[0], r[1], r.at(-1)]), [
      ['desktop-mine', 'ждёт подтверждения', OWNER], ['phone-theirs', 'ждёт подтверждения', ATTACKER]]);
    for (const r of rows) assert.match(r[4], /^с \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);

    const all = runCli(['approve', email, '--data', server.dataDir]);
    assert.equal(all.code, 2);
    assert.match(all.stderr, /approve EMAIL DEVICE/);
    assert.equal(runCli(['approve', email, 'desktop-mine', '--data', server.dataDir]).code, 0);
    const attacker = await register(server.url, { email, deviceId: 'phone-theirs', pickupToken: theirs.json.pickupToken }, ATTACKER);
    assert.equal(attacker.json.syncKey, undefined);
    const key = (await register(server.url, { email, deviceId: 'desktop-mine', pickupToken: mine.json.pickupToken }, OWNER)).json.syncKey;
    assert.equal((await pull(server.url, email, key, OWNER)).status, 200);

    assert.equal(runCli(['revoke', email, 'desktop-mine', '--data', server.dataDir]).code, 0);
    assert.equal((await pull(server.url, email, key, OWNER)).status, 401);
    assert.equal(runCli(['revoke', email, 'desktop-mine', '--data', server.dataDir]).code, 1);
    assert.equal(runCli(['revoke', email, 'phone-theirs', '--data', server.dataDir]).code, 0);  // the waiting one too
    assert.equal(runCli(['devices', email, '--data', server.dataDir]).code, 1);
  });
});

describe('lock-outs', () => {
  test('wrong keys and junk registrations use up the sender\'s limit, not the owner\'s', async () => {
    const server = await startServer({ config: { trustedProxies: ['127.0.0.1'], approveBindings: true, confirmFirstDevice: false } });
    try {
      const email = 'owner@example.ru';
      const { json: { syncKey } } = await register(server.url, { email, deviceId: 'desktop-owner' }, OWNER);
      await jsonRequest(`${server.url}/api/sync/push`, {
        method: 'POST', headers: { 'X-Sync-Email': email, 'X-Sync-Key': syncKey, ...from(OWNER) }, body: state,
      });
      let refused = 0;
      for (let i = 0; i < 130; i++) {
        const r = await pull(server.url, email, `wrong-${i}`, ATTACKER);
        assert.ok(r.status === 401 || r.status === 429, String(r.status));
        if (r.status === 429) refused++;
      }
      assert.ok(refused > 0, 'the attacker is stopped');
      // A right key from the attacker's address is stopped too: the bucket is the client's.
      assert.equal((await pull(server.url, email, syncKey, ATTACKER)).status, 429);
      assert.equal((await pull(server.url, email, syncKey, OWNER)).status, 200);

      for (let i = 0; i < 130; i++) await register(server.url, { email, deviceId: `junk-${i}` }, ATTACKER);
      const second = await register(server.url, { email, deviceId: 'phone-owner', deviceType: 'android' }, OWNER);
      assert.equal(second.status, 200);
      assert.match(second.json.pickupToken, /^[A-Za-z0-9_-]{43}$/);

      // Without trustedProxies the header is not believed: the sender stays in its own bucket.
      const plain = await startServer();
      try {
        let last;
        for (let i = 0; i < 70; i++) last = await pull(plain.url, email, 'wrong', `10.0.0.${i}`);
        assert.equal(last.status, 429);
      } finally {
        await plain.stop();
      }
    } finally {
      await server.stop();
    }
  });
});

describe('the confirmation mail', () => {
  test('names the device by its fixed form and says where and when the request came from', async () => {
    const smtp = await startSmtpSink();
    const server = await startServer({
      config: { publicUrl: 'https://sync.kestrune.test', smtp: { url: smtp.url, from: 'sync@kestrune.test' }, trustedProxies: ['127.0.0.1'] },
    });
    try {
      const phishing = 'СРОЧНО: ваш аккаунт взломан, позвоните +7 900 000-00-00 https://evil.example';
      const before = Date.now();
      await register(server.url, { email: 'victim@example.ru', deviceId: phishing, deviceType: 'Банк: звоните' }, ATTACKER);
      await register(server.url, { email: 'victim2@example.ru', deviceId: 'desktop-1f2e3d4c-aaaa-bbbb-cccc-0123456789ab' }, OWNER);
      assert.equal(smtp.messages.length, 2);
      const [evil, plain] = smtp.messages.map(mailText);
      for (const given of ['СРОЧНО', 'позвоните', 'evil.example', '+7 900', 'Банк']) assert.ok(!evil.includes(given), given);
      assert.match(evil, /Устройство: устройство неизвестного типа, код 0000-EEAE\./);
      assert.match(evil, new RegExp(`с адреса ${ATTACKER.replace(/\./g, '\\.')} в (\\S+) \\(UTC\\)`));
      const at = Date.parse(/ в (\S+) \(UTC\)/.exec(evil)[1]);
      assert.ok(at >= before - 1000 && at <= Date.now(), String(at));
      assert.match(plain, /Устройство: Kestrune Desktop \(компьютер\), код 4567-89AB\./);
      assert.match(plain, new RegExp(`с адреса ${OWNER.replace(/\./g, '\\.')} `));
    } finally {
      await server.stop();
      await smtp.close();
    }
  });
});
