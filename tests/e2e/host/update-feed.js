// A loopback update server for the update tests: HTTPS with a certificate made by openssl for
// this run, minisign keys and signatures made by the minisign tool, and a copy of the
// executable that an update may replace.
//
//   const feed = await startFeed();            // feed.endpoint, feed.caFile, feed.publicKey
//   feed.manifest = {...};                     // served at /releases/latest.json
//   feed.packages.set('/pkg/a', { bytes, contentLength: true, status: 200 });
//   feed.redirects.set('/pkg/b', 'http://…');  // 302 to that address
//   const sig = feed.sign(bytes, { key: 'maker' | 'other', legacy: false, version: '0.9.0' });
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { binary } from './host-harness.js';

export const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

export async function startFeed() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-feed-'));
  const run = (cmd, args) => execFileSync(cmd, args, { cwd: dir, stdio: 'pipe' });
  run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'tls.key', '-out', 'tls.crt',
    '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1']);
  for (const name of ['maker', 'other']) run('minisign', ['-G', '-W', '-p', `${name}.pub`, '-s', `${name}.key`]);

  const feed = {
    dir,
    caFile: path.join(dir, 'tls.crt'),
    // The build is given the key file as one base64 text.
    publicKey: readFileSync(path.join(dir, 'maker.pub')).toString('base64'),
    manifest: null,
    manifestStatus: 200,
    packages: new Map(),
    redirects: new Map(),
    requests: [],
    // The trusted comment names the release the package is, as the publisher signs it.
    sign(bytes, { key = 'maker', legacy = false, version = '0.9.0', trusted = `version:${version}` } = {}) {
      const file = path.join(dir, `pkg-${Math.random().toString(36).slice(2)}`);
      writeFileSync(file, bytes);
      run('minisign', ['-S', ...(legacy ? ['-l'] : []), '-s', `${key}.key`, '-m', file, '-t', trusted]);
      return readFileSync(`${file}.minisig`).toString('base64');
    },
  };

  const server = https.createServer({ key: readFileSync(path.join(dir, 'tls.key')), cert: readFileSync(feed.caFile) },
    async (req, res) => {
      feed.requests.push({ url: req.url, accept: req.headers.accept });
      if (feed.redirects.has(req.url)) {
        res.writeHead(302, { Location: feed.redirects.get(req.url) });
        res.end();
        return;
      }
      if (req.url === '/releases/latest.json') {
        res.writeHead(feed.manifestStatus, { 'Content-Type': 'application/json' });
        res.end(typeof feed.manifest === 'string' ? feed.manifest : JSON.stringify(feed.manifest));
        return;
      }
      const pkg = feed.packages.get(req.url);
      if (!pkg || pkg.status === 404) {
        res.writeHead(404, 'Not Found', { 'Content-Type': 'text/plain' });
        res.end('no such package');
        return;
      }
      const headers = { 'Content-Type': 'application/octet-stream' };
      if (pkg.contentLength !== false) headers['Content-Length'] = String(pkg.bytes.length);
      res.writeHead(200, headers);
      // Many small pieces, each given its own turn, so the client sees many chunks.
      const piece = pkg.piece || 65536;
      for (let i = 0; i < pkg.bytes.length; i += piece) {
        if (!res.write(pkg.bytes.subarray(i, i + piece))) await new Promise((r) => res.once('drain', r));
        await new Promise((r) => setImmediate(r));
      }
      res.end();
    });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  feed.base = `https://127.0.0.1:${server.address().port}`;
  feed.endpoint = feed.base;
  feed.close = async () => {
    await new Promise((r) => { server.closeAllConnections(); server.close(r); });
    rmSync(dir, { recursive: true, force: true });
  };
  // The settings the host takes only in automation mode.
  feed.env = (overrides = {}) => ({
    KESTRUNE_TEST_UPDATE_ENDPOINT: feed.endpoint,
    KESTRUNE_TEST_UPDATE_PUBKEY: feed.publicKey,
    KESTRUNE_TEST_UPDATE_CAFILE: feed.caFile,
    ...overrides,
  });
  return feed;
}

// A copy of the built executable (with its config.json) in a folder of its own, removed when
// the test ends.
export function copyOfExecutable(t) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-app-'));
  mkdirSync(dir, { recursive: true });
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const exe = path.join(dir, 'kestrune');
  copyFileSync(binary, exe);
  execFileSync('chmod', ['755', exe]);
  copyFileSync(path.join(path.dirname(binary), 'config.json'), path.join(dir, 'config.json'));
  return exe;
}

// The built executable made to report another version: its one version text replaced by one
// of the same length.
export function executableOfVersion(version) {
  const bytes = readFileSync(binary);
  const from = Buffer.from('0.8.2');
  const to = Buffer.from(version);
  if (to.length !== from.length) throw new Error('the version text must keep its length');
  const at = bytes.indexOf(from);
  if (at < 0 || bytes.indexOf(from, at + 1) >= 0) throw new Error('the executable holds its version text not exactly once');
  to.copy(bytes, at);
  return bytes;
}
