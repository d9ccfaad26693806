// One running copy per user's data in the real host under Xvfb: a second start on the same
// data brings the first window forward through the session bus and ends; without a bus, or
// on another bus, the lock on the data folder still refuses a second copy. Each case has
// its own session bus (dbus-daemon) or none.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { startHost, tempHome, sessionBus, startFromTerminal } from './host-harness.js';

const NO_BUS = 'unix:path=/nonexistent/kestrune-test-bus';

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
