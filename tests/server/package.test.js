// The server's Debian package as `make package` builds it (CPack, the server component only):
// installed, upgraded, removed and purged by dpkg in a throw-away root; taken apart for its
// control data, the systemd unit checked by systemd-analyze, the settings file read by the
// packaged program, and the nginx site checked by nginx -t and then run in front of the server
// (TLS, plain HTTP, limits, client addresses).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { request as httpsRequest } from 'node:https';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { freePort, serverExe, startServer, tempDir } from './harness.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

function run(cmd, args, options = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', ...options });
  if (r.error) throw new Error(`${cmd}: ${r.error.message} (scripts/setup.sh installs it)`);
  return r;
}

function mustRun(cmd, args, options) {
  const r = run(cmd, args, options);
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}:\n${r.stdout}${r.stderr}`);
  return r.stdout;
}

// Replaces `from` by `to` in text, failing when the site file no longer holds `from`.
function swap(text, from, to) {
  assert.ok(text.includes(from), `the site file has no «${from}»`);
  return text.split(from).join(to);
}

// One request over plain HTTP or TLS (any certificate: the test made it), from a chosen
// loopback address so that nginx sees a client of its own.
function send(url, { method = 'GET', headers = {}, body, localAddress = '127.0.0.1' } = {}) {
  const u = new URL(url);
  const request = u.protocol === 'https:' ? httpsRequest : httpRequest;
  return new Promise((resolve, reject) => {
    const req = request(u, { method, headers, localAddress, rejectUnauthorized: false, agent: false }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// The text read() gives once it matches `pattern`; fails with the last text after 5 s.
async function eventually(read, pattern) {
  for (let i = 0; ; i++) {
    const text = read();
    if (pattern.test(text)) return text;
    assert.ok(i < 100, `no ${pattern} in:\n${text}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('server package', () => {
  let deb, extracted, control;
  before(() => {
    const out = tempDir('kestrune-server-deb-');
    mustRun('cpack', ['--config', join(root, 'build', 'CPackConfig.cmake'), '-D', 'CPACK_COMPONENTS_ALL=server', '-B', out],
      { cwd: join(root, 'build') });
    const debs = readdirSync(out).filter((f) => f.endsWith('.deb'));
    assert.equal(debs.length, 1, debs.join(' '));
    deb = join(out, debs[0]);
    extracted = tempDir('kestrune-server-root-');
    mustRun('dpkg-deb', ['-x', deb, extracted]);
    control = tempDir('kestrune-server-control-');
    mustRun('dpkg-deb', ['-e', deb, control]);
  });

  test('it is kestrune-server_<version>_amd64.deb with its files, conffiles and maintainer scripts', () => {
    const version = mustRun(serverExe, ['--version']).trim().split(' ')[1];
    assert.equal(deb.split('/').pop(), `kestrune-server_${version}_amd64.deb`);
    const field = (name) => mustRun('dpkg-deb', ['-f', deb, name]).trim();
    assert.equal(field('Package'), 'kestrune-server');
    assert.equal(field('Version'), version);
    assert.match(field('Depends'), /\badduser\b.*\binit-system-helpers\b.*\blibsqlite3-0\b/);
    assert.match(field('Depends'), /\blibpq5\b/);  // the PostgreSQL backend's client library
    for (const path of ['usr/bin/kestrune-server', 'usr/lib/systemd/system/kestrune-server.service',
      'usr/share/doc/kestrune-server/server-deploy.md',
      'etc/kestrune-server.json', 'etc/nginx/sites-available/kestrune-server'])
      assert.ok(statSync(join(extracted, path)).isFile(), path);
    assert.deepEqual(readFileSync(join(control, 'conffiles'), 'utf8').trim().split('\n').sort(),
      ['/etc/kestrune-server.json', '/etc/nginx/sites-available/kestrune-server']);
    for (const script of ['postinst', 'prerm', 'postrm']) {
      const path = join(control, script);
      assert.equal(statSync(path).mode & 0o777, 0o755, script);
      mustRun('sh', ['-n', path]);
    }
    assert.match(readFileSync(join(control, 'postinst'), 'utf8'), /adduser --system --group [^\n]*\\\n[^\n]*kestrune-server/);
  });

  test('dpkg installs it into a throw-away root: its own system user, a private settings file, the unit enabled', () => {
    // The root is this machine's seen through an overlay whose writes vanish with the sandbox, so
    // the maintainer scripts run for real (adduser, deb-systemd-helper) and touch nothing here.
    const script = `set -e
      say() { echo "$1=$2"; }
      dpkg -i "$DEB" >/dev/null
      say user "$(getent passwd kestrune-server)"
      say group "$(getent group kestrune-server | cut -d: -f1)"
      say settings "$(stat -c '%U:%G %a' /etc/kestrune-server.json)"
      say enabled "$(readlink /etc/systemd/system/multi-user.target.wants/kestrune-server.service)"
      systemd-analyze verify /usr/lib/systemd/system/kestrune-server.service
      # As the unit runs it, with its state directory made as systemd makes it (ports of its own).
      install -d -o kestrune-server -g kestrune-server -m 0700 /var/lib/kestrune-server
      setpriv --reuid=kestrune-server --regid=kestrune-server --init-groups \
        /usr/bin/kestrune-server --data /var/lib/kestrune-server --config /etc/kestrune-server.json \
        --listen 127.0.0.1:0 --admin-listen 127.0.0.1:0 > /tmp/started 2>&1 &
      for i in $(seq 100); do grep -q 'listening on' /tmp/started && break; sleep 0.05; done
      kill $! || true
      say started "$(grep -c 'listening on' /tmp/started) $(stat -c %U /var/lib/kestrune-server/kestrune-server.sqlite)"
      echo '{"syncPerMinute": 7}' > /etc/kestrune-server.json
      dpkg -i "$DEB" >/dev/null
      say users "$(getent passwd | grep -c '^kestrune-server:')"
      say kept "$(cat /etc/kestrune-server.json)"
      dpkg -r kestrune-server >/dev/null
      say removed "$(test -e /usr/bin/kestrune-server && echo no || echo yes) $(test -e /etc/kestrune-server.json && echo conffile-kept)"
      dpkg -P kestrune-server >/dev/null
      say purged "$(test -e /etc/kestrune-server.json && echo conffile-kept || echo conffile-gone) $(test -L /etc/systemd/system/multi-user.target.wants/kestrune-server.service && echo still-enabled || echo unit-forgotten)"
      say user_after_purge "$(getent passwd kestrune-server | cut -d: -f1)"`;
    const sandbox = ['--overlay-src', '/', '--tmp-overlay', '/', '--dev', '/dev', '--proc', '/proc',
      '--unshare-pid', '--die-with-parent', '--ro-bind', deb, '/tmp/kestrune-server.deb',
      '--setenv', 'DEB', '/tmp/kestrune-server.deb'];
    if (process.getuid() !== 0) sandbox.push('--unshare-user', '--uid', '0', '--gid', '0');
    const out = mustRun('bwrap', [...sandbox, '--', 'sh', '-c', script]);
    const facts = Object.fromEntries(out.trim().split('\n').map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
    const [name, , uid, , , home, shell] = facts.user.split(':');
    assert.equal(name, 'kestrune-server');
    assert.ok(Number(uid) > 0 && Number(uid) < 1000, `a system user: ${facts.user}`);
    assert.equal(home, '/var/lib/kestrune-server');
    assert.match(shell, /nologin$/);
    assert.equal(facts.group, 'kestrune-server');
    assert.equal(facts.settings, 'root:kestrune-server 640');
    assert.match(facts.enabled, /\/lib\/systemd\/system\/kestrune-server\.service$/);
    assert.equal(facts.started, '1 kestrune-server', 'the service user reads its settings and writes its data');
    assert.equal(facts.users, '1');
    assert.equal(facts.kept, '{"syncPerMinute": 7}');
    assert.equal(facts.removed, 'yes conffile-kept');
    assert.equal(facts.purged, 'conffile-gone unit-forgotten');
    assert.equal(facts.user_after_purge, 'kestrune-server');
  });

  test('systemd-analyze verifies the unit; it runs sandboxed as its own user and restarts on failure', () => {
    const unit = readFileSync(join(extracted, 'usr/lib/systemd/system/kestrune-server.service'), 'utf8');
    // Verified as installed but for the program's place: the throw-away root's copy.
    const dir = tempDir('kestrune-server-unit-');
    const copy = join(dir, 'kestrune-server.service');
    writeFileSync(copy, swap(unit, 'ExecStart=/usr/bin/kestrune-server', `ExecStart=${join(extracted, 'usr/bin/kestrune-server')}`));
    const r = run('systemd-analyze', ['verify', copy]);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stderr.trim(), '', 'no warnings');
    const settings = Object.fromEntries(unit.split('\n').filter((l) => /^[A-Za-z]+=/.test(l))
      .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
    assert.equal(settings.User, 'kestrune-server');
    assert.equal(settings.StateDirectory, 'kestrune-server');
    assert.equal(settings.ProtectSystem, 'strict');
    assert.equal(settings.NoNewPrivileges, 'yes');
    assert.equal(settings.Restart, 'on-failure');
    assert.match(settings.ExecStart, / --data \/var\/lib\/kestrune-server --config \/etc\/kestrune-server\.json$/);
  });

  test('the packaged program starts with the packaged settings, both listeners on loopback', async () => {
    const conf = join(extracted, 'etc/kestrune-server.json');
    const settings = JSON.parse(readFileSync(conf, 'utf8'));
    assert.match(settings.listen, /^127\.0\.0\.1:\d+$/);
    assert.match(settings.admin.listen, /^127\.0\.0\.1:\d+$/);
    const server = await startServer({
      config: conf, exe: join(extracted, 'usr/bin/kestrune-server'),
      args: ['--listen', '127.0.0.1:0', '--admin-listen', '127.0.0.1:0'],
    });
    try {
      assert.equal((await send(`${server.adminUrl}/healthz`)).status, 200);
    } finally {
      await server.stop();
    }
  });

  describe('nginx site', () => {
    let dir, server, nginx, httpUrl, httpsUrl;
    before(async () => {
      dir = tempDir('kestrune-nginx-');
      mustRun('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', join(dir, 'privkey.pem'),
        '-out', join(dir, 'fullchain.pem'), '-days', '1', '-subj', '/CN=kestrune.example.org']);
      server = await startServer({
        config: join(extracted, 'etc/kestrune-server.json'),
        // Keys at once: the packaged settings would have the first device wait for `approve`.
        args: ['--listen', '127.0.0.1:0', '--admin-listen', 'off', '--open-binding'],
      });
      const [plain, tls] = [await freePort(), await freePort()];
      let site = readFileSync(join(extracted, 'etc/nginx/sites-available/kestrune-server'), 'utf8');
      site = swap(site, '/etc/letsencrypt/live/kestrune.example.org/', `${dir}/`);
      site = swap(site, '/var/log/nginx/kestrune-server.access.log', join(dir, 'access.log'));
      site = swap(site, 'server 127.0.0.1:9222;', `server ${new URL(server.url).host};`);
      site = swap(site, '    listen 80;\n', `    listen 127.0.0.1:${plain};\n`);
      site = swap(site, '    listen 443 ssl http2;\n', `    listen 127.0.0.1:${tls} ssl http2;\n`);
      site = site.split('\n').filter((l) => !l.includes('listen [::]')).join('\n');
      writeFileSync(join(dir, 'site.conf'), site);
      mkdirSync(join(dir, 'logs'));  // nginx's built-in log paths lie under the prefix
      writeFileSync(join(dir, 'nginx.conf'),
        `pid ${dir}/nginx.pid;\nworker_processes 1;\nerror_log stderr;\nevents {}\n` +
        `http {\n  access_log off;\n  include ${dir}/site.conf;\n}\n`);
      mustRun('nginx', ['-t', '-q', '-e', 'stderr', '-p', dir, '-c', join(dir, 'nginx.conf')]);
      nginx = spawn('nginx', ['-e', 'stderr', '-p', dir, '-c', join(dir, 'nginx.conf'), '-g', 'daemon off;'],
        { stdio: ['ignore', 'ignore', 'pipe'] });
      let errors = '';
      nginx.stderr.on('data', (d) => { errors += d; });
      httpUrl = `http://127.0.0.1:${plain}`;
      httpsUrl = `https://127.0.0.1:${tls}`;
      // Up once it answers.
      for (let i = 0; ; i++) {
        try { await send(`${httpUrl}/api/live2/devices`); break; } catch (e) {
          assert.ok(i < 100 && nginx.exitCode === null, `nginx did not start: ${errors}`);
          await new Promise((r) => setTimeout(r, 50));
        }
      }
    });
    after(async () => {
      if (nginx && nginx.exitCode === null) {
        const done = new Promise((r) => nginx.once('exit', r));
        nginx.kill('SIGTERM');
        await done;
      }
      await server?.stop();
    });

    test('TLS and plain HTTP reach the server; sync on plain HTTP is sent on to HTTPS', async () => {
      const overTls = await send(`${httpsUrl}/api/live2/devices`);
      assert.equal(overTls.status, 200);
      assert.deepEqual(JSON.parse(overTls.text), { ok: true, devices: [] });
      const registered = await send(`${httpUrl}/api/live2/register`,
        { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ deviceId: 'car-1' }) });
      assert.equal(registered.status, 200);
      const { token } = JSON.parse(registered.text);
      assert.equal((await send(`${httpUrl}/?id=car-1&lat=55&lon=37&token=${token}`)).status, 200);
      for (const path of ['/api/sync/pull', '/api/sync/push', '/api/email/register']) {
        const plain = await send(`${httpUrl}${path}`, { method: path === '/api/sync/pull' ? 'GET' : 'POST', body: '{}' });
        assert.equal(plain.status, 308, path);
        assert.equal(plain.headers.location, `https://127.0.0.1${path}`);
      }
      const pull = await send(`${httpsUrl}/api/sync/pull`);
      assert.equal(pull.status, 401);
    });

    test('the server sees the client nginx saw, never the X-Forwarded-For a client sends; no log keeps the query', async () => {
      const r = await send(`${httpsUrl}/api/live2/devices?key=s3cret-read-key`,
        { localAddress: '127.0.0.2', headers: { 'X-Forwarded-For': '203.0.113.66' } });
      assert.equal(r.status, 200);
      // Both logs are written as the answer goes out, so they are read until the line is there.
      const serverLog = await eventually(() => server.log.join('\n'), / 127\.0\.0\.2 GET \/api\/live2\/devices 200 /);
      assert.ok(!serverLog.includes('203.0.113.66'), serverLog);
      const access = await eventually(() => readFileSync(join(dir, 'access.log'), 'utf8'),
        /^127\.0\.0\.2 .*"GET \/api\/live2\/devices HTTP\/1\.1" 200 /m);
      assert.ok(!access.includes('s3cret') && !serverLog.includes('s3cret'), access);
    });

    test('body limits: 1 MiB anywhere, 33 MiB for a push', async () => {
      const big = Buffer.alloc(2 * 1024 * 1024, 0x61);
      assert.equal((await send(`${httpsUrl}/api/live2/report`, { method: 'POST', body: big, localAddress: '127.0.0.4' })).status, 413);
      // A push of 2 MiB gets past nginx and is stored.
      const reg = await send(`${httpsUrl}/api/email/register`, {
        method: 'POST', localAddress: '127.0.0.4', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ email: 'crew@example.ru', deviceId: 'desk-1' }),
      });
      assert.equal(reg.status, 200, reg.text);
      const state = { version: 1, waypoints: [{ id: 1, name: 'КП', note: 'x'.repeat(2 * 1024 * 1024) }] };
      const push = await send(`${httpsUrl}/api/sync/push`, {
        method: 'POST', body: JSON.stringify(state), localAddress: '127.0.0.4',
        headers: { 'Content-Type': 'application/json', 'X-Sync-Email': 'crew@example.ru', 'X-Sync-Key': JSON.parse(reg.text).syncKey },
      });
      assert.equal(push.status, 200, push.text);
    });

    test('a client past its request rate gets 429; another client is not held back', async () => {
      const statuses = [];
      const one = () => send(`${httpUrl}/api/live2/devices`, { localAddress: '127.0.0.3' }).then((r) => statuses.push(r.status));
      for (let i = 0; i < 500; i += 25) await Promise.all(Array.from({ length: 25 }, one));
      assert.ok(statuses.includes(429), 'some requests limited');
      assert.ok(statuses.filter((s) => s === 200).length >= 200, 'the burst passes');
      assert.equal((await send(`${httpUrl}/api/live2/devices`, { localAddress: '127.0.0.5' })).status, 200);
    });
  });
});
