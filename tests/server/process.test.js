// The serving process as an operator runs it: a port in use, SIGHUP from log rotation (log
// file reopened, certificate reloaded), SIGTERM with idle connections open, the log's times,
// the options of the sockets it accepts.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, readFileSync, renameSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import { connect as tlsConnect } from 'node:tls';
import { describe, test } from 'node:test';
import { requirePrograms } from '../setup-check.js';
import { jsonRequest, portOf, rawConnection, serverExe, startServer, tempDir, waitForLog } from './harness.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const timedLine = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z /;

// A self-signed certificate and key for 127.0.0.1 named `cn`.
function certificate(dir, cn) {
  const cert = join(dir, `${cn}.crt`), key = join(dir, `${cn}.key`);
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-days', '2', '-subj', `/CN=${cn}`, '-keyout', key, '-out', cert], { stdio: 'ignore' });
  return { cert, key };
}

function peerName(port) {
  return new Promise((resolve, reject) => {
    const s = tlsConnect({ host: '127.0.0.1', port, rejectUnauthorized: false }, () => {
      const cn = s.getPeerCertificate().subject.CN;
      s.end();
      resolve(cn);
    });
    s.on('error', reject);
  });
}

function httpsGet(port, path) {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, path, rejectUnauthorized: false, agent: false }, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

describe('process', () => {
  test('a second server on a port in use stops with a message instead of sharing it', async () => {
    const first = await startServer();
    try {
      const second = spawnSync(serverExe, ['--data', tempDir(), '--listen', `127.0.0.1:${portOf(first)}`],
        { encoding: 'utf8', timeout: 5000 });
      assert.equal(second.status, 2, second.stdout + second.stderr);
      assert.match(second.stderr, /127\.0\.0\.1:\d+: адрес уже занят/);
      assert.equal((await jsonRequest(`${first.url}/api/live2/devices`)).status, 200);
    } finally {
      await first.stop();
    }
  });

  test('SIGHUP reopens the log file after rotation and the server keeps running', async () => {
    const dir = tempDir();
    const logFile = join(dir, 'server.log');
    const server = await startServer({ config: { logFile } });
    try {
      await jsonRequest(`${server.url}/api/live2/devices?before`);
      renameSync(logFile, `${logFile}.1`);
      server.child.kill('SIGHUP');
      await sleep(300);
      assert.equal(server.child.exitCode, null);
      await jsonRequest(`${server.url}/api/live2/devices?after`);
      await sleep(100);
      const rotated = readFileSync(`${logFile}.1`, 'utf8').trim().split('\n');
      const fresh = readFileSync(logFile, 'utf8').trim().split('\n');
      assert.equal(rotated.filter((l) => l.includes('GET /api/live2/devices 200')).length, 1);
      assert.equal(fresh.filter((l) => l.includes('GET /api/live2/devices 200')).length, 1);
      for (const l of [...rotated, ...fresh]) assert.match(l, timedLine);
    } finally {
      await server.stop();
    }
  });

  test('SIGHUP reloads the certificate for new connections; a broken one keeps the old', async () => {
    const dir = tempDir();
    const a = certificate(dir, 'first'), b = certificate(dir, 'second');
    const cert = join(dir, 'server.crt'), key = join(dir, 'server.key');
    copyFileSync(a.cert, cert);
    copyFileSync(a.key, key);
    const server = await startServer({ args: ['--tls-cert', cert, '--tls-key', key] });
    try {
      const port = portOf(server);
      assert.equal(await peerName(port), 'first');
      assert.equal((await httpsGet(port, '/api/live2/devices')).status, 200);
      copyFileSync(b.cert, cert);
      copyFileSync(b.key, key);
      server.child.kill('SIGHUP');
      await waitForLog(server, /сертификат перечитан/);
      assert.equal(await peerName(port), 'second');
      // A certificate that does not match its key is refused; the server stays on the last good one.
      copyFileSync(a.cert, cert);
      server.child.kill('SIGHUP');
      await waitForLog(server, /остаётся прежний сертификат/);
      assert.equal(await peerName(port), 'second');
      assert.equal((await httpsGet(port, '/api/live2/devices')).status, 200);
    } finally {
      await server.stop();
    }
  });

  test('SIGTERM ends the server within 2 s while idle and half-sent connections stay open', async () => {
    const server = await startServer({ config: { keepAliveSeconds: 60 } });
    const port = portOf(server);
    const idle = Array.from({ length: 20 }, () => rawConnection(port));
    const half = Array.from({ length: 5 }, () => rawConnection(port));
    const kept = rawConnection(port);
    await Promise.all([...idle, ...half, kept].map((c) => c.connected));
    for (const c of half) await c.write('GET /api/live2/devices HTTP/1.1\r\nHost: x\r\n');
    await kept.write('GET /api/live2/devices HTTP/1.1\r\nHost: x\r\n\r\n');
    await sleep(300);
    const t0 = Date.now();
    const exited = new Promise((r) => server.child.once('exit', (code, signal) => r({ code, signal })));
    server.child.kill('SIGTERM');
    const end = await Promise.race([exited, sleep(2000).then(() => null)]);
    const took = Date.now() - t0;
    for (const c of [...idle, ...half, kept]) c.sock.destroy();
    if (!end) await server.kill();
    assert.ok(end, `still running ${took} ms after SIGTERM`);
    assert.equal(end.code, 0);
  });

  test('every accepted connection sends without delay (TCP_NODELAY), so kept-alive answers are not held back', async () => {
    // httplib writes an answer's head and body apart; with Nagle's algorithm on, the body of every
    // answer after the first on a kept-alive connection waited for the client's delayed ACK.
    requirePrograms('strace');
    const trace = join(tempDir(), 'trace');
    const server = await startServer({
      config: { keepAliveSeconds: 60 },
      wrapper: ['strace', '-D', '-f', '-qq', '-e', 'trace=accept,accept4,setsockopt', '-o', trace],
    });
    try {
      const kept = rawConnection(portOf(server));
      await kept.connected;
      await kept.write('GET /api/live2/devices HTTP/1.1\r\nHost: x\r\n\r\nGET /api/live2/devices HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n');
      assert.equal((await kept.closed).match(/HTTP\/1\.1 200/g)?.length, 2);
    } finally {
      await server.stop();
    }
    const lines = readFileSync(trace, 'utf8').split('\n');
    const accepted = lines.map((l) => /accept4?(?:\(.*\)| resumed>\))\s+= (\d+)$/.exec(l)?.[1]).filter(Boolean);
    assert.equal(accepted.length, 1, lines.join('\n'));
    assert.ok(lines.some((l) => l.includes(`setsockopt(${accepted[0]}, SOL_TCP, TCP_NODELAY, [1], 4) = 0`)), lines.join('\n'));
  });

  test('every log line begins with its time, faults of the tile upstream and the mail too', async () => {
    const server = await startServer({
      config: {
        tiles: { upstreams: { dead: 'http://127.0.0.1:9/{z}/{x}/{y}.png' } },
        smtp: { url: 'smtp://127.0.0.1:9', from: 'sync@kestrune.test' }, publicUrl: 'https://sync.kestrune.test',
      },
    });
    try {
      assert.equal((await fetch(`${server.url}/tiles/dead/1/1/1`)).status, 502);
      await jsonRequest(`${server.url}/api/live2/report`, { method: 'POST', body: '[' });
      for (const deviceId of ['first', 'second']) {
        await jsonRequest(`${server.url}/api/email/register`, { method: 'POST', body: { email: 'log@example.ru', deviceId } });
      }
      await waitForLog(server, /tile dead/);
      await waitForLog(server, /POST \/api\/live2\/report 400/);
      await waitForLog(server, /mail to log@example\.ru failed/);
    } finally {
      await server.stop();
    }
    assert.ok(server.log.length >= 3);
    for (const l of server.log) assert.match(l, timedLine);
  });
});
