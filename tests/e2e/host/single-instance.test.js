// One running copy per user's data in the real host under Xvfb: a second start on the same
// data brings the first window forward through the session bus and ends; without a bus, or
// on another bus, the lock on the data folder still refuses a second copy. Each case has
// its own session bus (dbus-daemon) or none.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startHost, tempHome, binary } from './host-harness.js';

const NO_BUS = 'unix:path=/nonexistent/kestrune-test-bus';

// A private session bus for one test, ended with it.
async function sessionBus(t) {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  t.after(() => daemon.kill());
  let out = '';
  return new Promise((resolve, reject) => {
    daemon.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.trim());
    });
    daemon.once('exit', (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
  });
}

// A start of the program from a terminal, as its user: the same HOME and XDG folders as the
// harness gives a host.
function startFromTerminal(home, bus, args = []) {
  const dialogs = path.join(home, 'second-dialogs.json');
  writeFileSync(dialogs, '[]');
  const env = {
    ...process.env, HOME: home, DBUS_SESSION_BUS_ADDRESS: bus, KESTRUNE_TEST_DIALOGS: dialogs,
    XDG_CONFIG_HOME: path.join(home, '.config'), XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'), XDG_DOCUMENTS_DIR: path.join(home, 'Documents'),
  };
  delete env.KESTRUNE_CONFIG;
  const r = spawnSync(binary, args, { env, encoding: 'utf8', timeout: 30000 });
  let shown = [];
  try { shown = readFileSync(`${dialogs}.log`, 'utf8').trim().split('\n').map((l) => JSON.parse(l)); } catch { /* none */ }
  return { status: r.status, signal: r.signal, stderr: r.stderr, shown };
}

const focusedWindow = () => execFileSync('xdotool', ['getwindowfocus'], { encoding: 'utf8' }).trim();
const hostWindow = () => execFileSync('xdotool', ['search', '--name', 'Kestrune Desktop v'], { encoding: 'utf8' }).trim();
function focusRoot() {
  const root = execFileSync('xwininfo', ['-root'], { encoding: 'utf8' }).match(/Window id: (0x[0-9a-f]+)/)[1];
  execFileSync('xdotool', ['windowfocus', String(parseInt(root, 16))]);
}

test('a second start on the same session bus brings the first window forward and ends', async (t) => {
  const bus = await sessionBus(t);
  const home = tempHome();
  const first = await startHost({ home, env: { DBUS_SESSION_BUS_ADDRESS: bus } });
  t.after(() => first.quit());
  await first.exec('localStorage.setItem("first-copy", "работает")');
  focusRoot();
  assert.notEqual(focusedWindow(), hostWindow());

  writeFileSync(path.join(home, 'other-config.json'), '{}');
  const second = startFromTerminal(home, bus, ['--config', path.join(home, 'other-config.json')]);
  assert.equal(second.status, 0, second.stderr);
  assert.match(second.stderr, /already running; its window is brought forward/);
  assert.deepEqual(second.shown, [], 'no dialog: the window itself comes forward');
  assert.equal(focusedWindow(), hostWindow(), 'the first window has the focus');
  assert.equal(await first.exec('return localStorage.getItem("first-copy")'), 'работает', 'the first copy runs on');
});

test('without that bus the data folder is still guarded: the second copy says so and ends', async (t) => {
  const bus = await sessionBus(t);
  const cases = [
    ['no session bus at all', NO_BUS, NO_BUS],
    ['the second start on no bus', bus, NO_BUS],
    ['the second start on another bus', NO_BUS, bus],
  ];
  for (const [name, firstBus, secondBus] of cases) {
    await t.test(name, async () => {
      const home = tempHome();
      const first = await startHost({ home, env: { DBUS_SESSION_BUS_ADDRESS: firstBus } });
      try {
        const second = startFromTerminal(home, secondBus);
        assert.equal(second.status, 1, second.stderr);
        assert.match(second.stderr, /already running for this user/);
        assert.equal(second.shown.length, 1, 'one message for the user');
        assert.match(second.shown[0].request.text, /уже запущен/);
        assert.equal(await first.exec('return location.href'), 'kestrune://app/index.html', 'the first copy runs on');
      } finally {
        await first.quit();
      }
    });
  }
});

test('copies for other data folders run side by side on one bus', async (t) => {
  const bus = await sessionBus(t);
  const a = await startHost({ env: { DBUS_SESSION_BUS_ADDRESS: bus } });
  t.after(() => a.quit());
  const b = await startHost({ env: { DBUS_SESSION_BUS_ADDRESS: bus } });
  t.after(() => b.quit());
  assert.notEqual(a.home, b.home);
  assert.deepEqual([await a.exec('return location.href'), await b.exec('return location.href')],
    ['kestrune://app/index.html', 'kestrune://app/index.html']);
});
