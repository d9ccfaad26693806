// The tile catalog, the tile proxy with its cache (upstream is a loopback server) and the
// update feed written by the release command, over real sockets.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { jsonRequest, runCli, startServer, startTileUpstream, tempDir, writeJson } from './harness.js';

const catalog = {
  base: [{ key: 'topo', label: 'Топо', url: 'https://tiles.kestrune.test/{z}/{x}/{y}.png', maxZoom: 17 }],
  overlays: [{ key: 'wiki', label: 'Wikimapia', proxy: '/tiles/wikimapia_hybrid/{z}/{x}/{y}', opacity: 0.8 }],
};

// A raw request line, for paths that fetch would normalise.
function rawGet(url, path) {
  const { port } = new URL(url);
  return new Promise((resolve, reject) => {
    const sock = connect(Number(port), '127.0.0.1', () => sock.write(`GET ${path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`));
    let out = '';
    sock.on('data', (d) => { out += d; });
    sock.on('end', () => resolve(out));
    sock.on('error', reject);
  });
}

function minisign(dir, args) {
  const r = spawnSync('minisign', args, { cwd: dir, encoding: 'utf8', input: '' });
  assert.equal(r.status, 0, r.stderr);
}

// Signs the file with the key ("maker" or "other") and the trusted comment; gives the
// signature file's path.
function sign(dir, file, key, comment) {
  const out = join(dir, `${key}-${Math.random().toString(36).slice(2)}.minisig`);
  minisign(dir, ['-S', '-s', `${key}.key`, '-m', file, '-t', comment, '-x', out]);
  return out;
}

describe('catalog, tiles and releases', () => {
  let server, upstream, dir;
  before(async () => {
    upstream = await startTileUpstream();
    dir = tempDir();
    for (const name of ['maker', 'other']) minisign(dir, ['-G', '-W', '-p', `${name}.pub`, '-s', `${name}.key`]);
    writeJson(dir, 'catalog.json', catalog);
    server = await startServer({
      config: writeJson(dir, 'server.json', {
        catalogFile: 'catalog.json', publicUrl: 'https://updates.kestrune.test', releasePublicKeyFile: 'maker.pub',
        tiles: { upstreams: { wikimapia_hybrid: `${upstream.base}/wm/{z}/{x}/{y}.png`, gone: `${upstream.base}/missing/{z}/{x}/{y}` } },
      }),
    });
  });
  after(async () => { await server.stop(); await upstream.close(); });

  test('the catalog is served as the operator wrote it, readable by the app origin', async () => {
    const res = await jsonRequest(`${server.url}/api/tiles-catalog.json`, { headers: { Origin: 'kestrune://app' } });
    assert.equal(res.status, 200);
    assert.deepEqual(res.json, catalog);
    assert.equal(res.headers.get('access-control-allow-origin'), 'kestrune://app');
    // Only the allowed origins, never "*": a page elsewhere cannot read it.
    const foreign = await fetch(`${server.url}/api/tiles-catalog.json`, { headers: { Origin: 'https://elsewhere.example' } });
    assert.equal(foreign.status, 200);
    assert.equal(foreign.headers.get('access-control-allow-origin'), null);
  });

  test('a proxied tile is fetched upstream once and then comes from the cache', async () => {
    const first = await fetch(`${server.url}/tiles/wikimapia_hybrid/10/612/318`);
    assert.equal(first.status, 200);
    assert.equal(first.headers.get('content-type'), 'image/png');
    assert.deepEqual(Buffer.from(await first.arrayBuffer()), upstream.png);
    const second = await fetch(`${server.url}/tiles/wikimapia_hybrid/10/612/318`);
    assert.equal(second.headers.get('x-cache'), 'HIT');
    assert.deepEqual(Buffer.from(await second.arrayBuffer()), upstream.png);
    assert.equal(upstream.hits.get('/wm/10/612/318.png'), 1);

    assert.equal((await fetch(`${server.url}/tiles/unknown/1/0/0`)).status, 404);
    assert.equal((await fetch(`${server.url}/tiles/gone/1/0/0`)).status, 404);
    assert.equal((await fetch(`${server.url}/tiles/wikimapia_hybrid/1/5/0`)).status, 400);
  });

  test('unknown paths and dot-dot paths answer a JSON 404', async () => {
    for (const path of ['/nothing', '/api/sync', '/tiles/../api/sync/pull', '/releases/../kestrune-server.sqlite',
      '/releases/..%2fkestrune-server.sqlite', '/releases/%2e%2e', '/tiles/wikimapia_hybrid/1/0/../../x']) {
      const raw = await rawGet(server.url, path);
      assert.match(raw, /^HTTP\/1\.1 404/, path);
      assert.match(raw, /"error"/, path);
    }
    const bad = await rawGet(server.url, 'not a request');
    assert.match(bad, /^HTTP\/1\.1 400/);
    // Random bytes after request heads of every route: answers or closed sockets, never a crash.
    const heads = ['POST /api/sync/push HTTP/1.1', 'POST /api/email/register HTTP/1.1', 'POST / HTTP/1.1',
      'GET /tiles/wikimapia_hybrid/1/0/0 HTTP/1.1', 'POST /api/email/confirm HTTP/1.1', 'GET /releases/x HTTP/1.1'];
    const { port } = new URL(server.url);
    let seed = 7;
    const rand = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed; };
    for (let i = 0; i < 120; i++) {
      const junk = Buffer.from(Array.from({ length: 1 + (rand() % 400) }, () => rand() % 256));
      const head = `${heads[i % heads.length]}\r\nHost: x\r\nContent-Length: ${rand() % 2 ? junk.length : rand() % 9999}\r\n` +
        `${rand() % 2 ? 'Content-Type: application/json\r\n' : ''}Connection: close\r\n\r\n`;
      await new Promise((resolve) => {
        const sock = connect(Number(port), '127.0.0.1', () => { sock.write(head); sock.end(junk); });
        sock.on('data', () => {});
        sock.on('close', resolve);
        sock.on('error', resolve);
        sock.setTimeout(40000, () => sock.destroy());
      });
    }
    assert.equal((await jsonRequest(`${server.url}/api/live2/devices`)).status, 200);  // still up
  });

  test('release writes the manifest; the feed serves it and the package', async () => {
    assert.equal((await jsonRequest(`${server.url}/releases/latest.json`)).status, 404);
    const pkg = join(dir, 'Kestrune-0.9.0-x86_64.AppImage');
    const bytes = Buffer.alloc(3 * 1024 * 1024 + 17, 7);
    writeFileSync(pkg, bytes);
    const signature = sign(dir, pkg, 'maker', 'timestamp:1\tversion:0.9.0');
    const r = runCli(['release', pkg, '--version', '0.9.0', '--signature', signature, '--notes', 'Исправления',
      '--data', server.dataDir, '--config', join(dir, 'server.json')]);
    assert.equal(r.code, 0, r.stderr);
    const res = await jsonRequest(`${server.url}/releases/latest.json`, { headers: { Origin: 'kestrune://app' } });
    assert.equal(res.status, 200);
    assert.equal(res.json.version, '0.9.0');
    assert.equal(res.json.notes, 'Исправления');
    assert.match(res.json.pub_date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    const entry = res.json.platforms['linux-x86_64'];
    assert.equal(entry.url, 'https://updates.kestrune.test/releases/Kestrune-0.9.0-x86_64.AppImage');
    assert.equal(Buffer.from(entry.signature, 'base64').toString(), readFileSync(signature, 'utf8'));
    const got = await fetch(`${server.url}/releases/Kestrune-0.9.0-x86_64.AppImage`);
    assert.equal(got.status, 200);
    assert.equal(got.headers.get('content-length'), String(bytes.length));
    assert.deepEqual(Buffer.from(await got.arrayBuffer()), bytes);
    // The access log counts the bytes of a streamed package as well.
    let logged;
    for (let i = 0; i < 100 && !logged; i++) {
      logged = server.log.find((l) => l.includes('GET /releases/Kestrune-0.9.0-x86_64.AppImage 200'));
      if (!logged) await new Promise((r) => setTimeout(r, 20));
    }
    assert.match(logged, new RegExp(` 200 ${bytes.length} `));

    const refused = runCli(['release', pkg, '--version', 'latest', '--signature', 'c2ln', '--data', server.dataDir]);
    assert.equal(refused.code, 2);
    assert.match(refused.stderr, /--version/);

    // The desktop installs a package only when its signature names the offered version, so a
    // signature of another release (or of none) is not published; the feed stays as it was.
    const manifest = readFileSync(join(server.dataDir, 'releases', 'latest.json'), 'utf8');
    for (const comment of ['timestamp:1\tversion:0.8.1', 'timestamp:1\tfile:x\thashed', 'version:0.9.0 version:0.8.1']) {
      const sig = sign(dir, pkg, 'maker', comment);
      const r2 = runCli(['release', pkg, '--version', 'v0.9.1', '--signature', sig, '--data', server.dataDir,
        '--config', join(dir, 'server.json')]);
      assert.equal(r2.code, 2, comment);
      assert.match(r2.stderr, /доверенный комментарий подписи должен называть версию 0\.9\.1 \(minisign -S -m ФАЙЛ -t 'version:0\.9\.1'\)/);
      assert.equal(readFileSync(join(server.dataDir, 'releases', 'latest.json'), 'utf8'), manifest);
    }
  });

  test('release refuses any base64 as a signature, a downgrade without --force and plain HTTP', async () => {
    const pkg = join(dir, 'Kestrune-0.8.0-x86_64.AppImage');
    writeFileSync(pkg, Buffer.alloc(1024, 3));
    const feed = () => readFileSync(join(server.dataDir, 'releases', 'latest.json'), 'utf8');
    const release = (version, signature, ...more) => runCli(['release', pkg, '--version', version, '--signature', signature,
      '--data', server.dataDir, '--config', join(dir, 'server.json'), ...more]);
    const before = feed();
    const forged = Buffer.from('untrusted comment: s\nRUQ\ntrusted comment: timestamp:1\tversion:0.9.5\nZZ\n').toString('base64');
    const otherPkg = join(dir, 'other.bin');
    writeFileSync(otherPkg, 'another package');
    const cases = [
      ['any base64', release('0.9.5', forged), /подпись не подходит/],
      ['another key', release('0.9.5', sign(dir, pkg, 'other', 'version:0.9.5')), /подпись не подходит/],
      ['another package', release('0.9.5', sign(dir, otherPkg, 'maker', 'version:0.9.5')), /подпись не подходит/],
      ['a downgrade', release('0.8.0', sign(dir, pkg, 'maker', 'version:0.8.0')), /Опубликована версия 0\.9\.0.*--force/],
      ['plain HTTP', release('0.9.5', sign(dir, pkg, 'maker', 'version:0.9.5'), '--base-url', 'http://updates.kestrune.test'), /https/],
      ['no key', runCli(['release', pkg, '--version', '0.9.5', '--signature', sign(dir, pkg, 'maker', 'version:0.9.5'),
        '--data', server.dataDir, '--base-url', 'https://u.kestrune.test']), /открытый ключ/],
    ];
    for (const [name, r, message] of cases) {
      assert.equal(r.code, 2, name);
      assert.match(r.stderr, message, name);
      assert.equal(feed(), before, name);
    }
    const forced = release('0.8.0', sign(dir, pkg, 'maker', 'version:0.8.0'), '--force');
    assert.equal(forced.code, 0, forced.stderr);
    assert.equal(JSON.parse(feed()).version, '0.8.0');
    const local = release('0.8.0', sign(dir, pkg, 'maker', 'version:0.8.0'), '--base-url', 'http://127.0.0.1:9222',
      '--public-key', join(dir, 'maker.pub'));
    assert.equal(local.code, 0, local.stderr);
    assert.equal(JSON.parse(feed()).platforms['linux-x86_64'].url, 'http://127.0.0.1:9222/releases/Kestrune-0.8.0-x86_64.AppImage');
  });
});

describe('start-up', () => {
  test('--help and --version answer and exit', () => {
    const help = runCli(['--help']);
    assert.equal(help.code, 0);
    assert.match(help.stdout, /--listen ADDR:PORT/);
    assert.match(runCli(['--version']).stdout, /^kestrune-server \d+\.\d+\.\d+\n$/);
  });

  test('a broken catalog or settings file stops the start with a message naming it', () => {
    const dir = tempDir();
    writeJson(dir, 'catalog.json', { overlays: [{ label: 'x' }] });
    const cfg = writeJson(dir, 'server.json', { catalogFile: 'catalog.json' });
    const r = runCli(['--data', join(dir, 'data'), '--listen', '127.0.0.1:0', '--config', cfg]);
    assert.equal(r.code, 2);
    assert.match(r.stderr, /catalog\.json: overlays\[0\]/);
    const bad = runCli(['--data', join(dir, 'data'), '--config', writeJson(dir, 'bad.json', { openBinding: 'yes' })]);
    assert.equal(bad.code, 2);
    assert.match(bad.stderr, /openBinding/);
    assert.match(runCli(['--frobnicate']).stderr, /--frobnicate/);
  });

  test('with a certificate and key it serves HTTPS', async (t) => {
    const dir = tempDir();
    const gen = (await import('node:child_process')).spawnSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes',
      '-keyout', join(dir, 'key.pem'), '-out', join(dir, 'cert.pem'), '-days', '1', '-subj', '/CN=127.0.0.1',
      '-addext', 'subjectAltName=IP:127.0.0.1']);
    if (gen.status !== 0) { t.skip('openssl not available'); return; }
    const server = await startServer({ args: ['--tls-cert', join(dir, 'cert.pem'), '--tls-key', join(dir, 'key.pem')] });
    try {
      assert.match(server.url, /^https:/);
      const https = await import('node:https');
      const ca = readFileSync(join(dir, 'cert.pem'));
      const body = await new Promise((resolve, reject) => {
        https.get(`${server.url}/api/live2/devices`, { ca }, (res) => {
          let s = '';
          res.on('data', (d) => { s += d; });
          res.on('end', () => resolve(s));
        }).on('error', reject);
      });
      assert.deepEqual(JSON.parse(body), { ok: true, devices: [] });
    } finally {
      await server.stop();
    }
  });
});
