// The GPS feature in the real host without gpsd: NMEA read straight from a serial device, here
// a pseudo-terminal replaying the BU-353-S4's log of the shared fixtures (its comment lines
// included, as line noise). The car stands where the log has the receiver, the status bar
// shows its satellites, an unplugged receiver is lost, and a device not in the host's list is
// refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { startHost, repoRoot, waitFor } from './host-harness.js';
import { sharedFixture } from '../../setup-check.js';

const log = sharedFixture('nmea', 'bu353s4.log');

function fakeReceiver(t) {
  const child = spawn('python3', [path.join(repoRoot, 'tests', 'e2e', 'host', 'gnss', 'nmea_pty.py'), log, '0.01'], { stdio: ['pipe', 'pipe', 'inherit'] });
  t.after(() => child.kill());
  return new Promise((resolve) => {
    child.stdout.once('data', (d) => resolve({ path: String(d).trim(), go: () => child.stdin.write('go\n') }));
  });
}

test('NMEA from a serial receiver: fixes, satellites, unplugged, a refused device', async (t) => {
  const receiver = await fakeReceiver(t);
  const host = await startHost({ config: { tileHosts: { osm: '' } }, env: { KESTRUNE_TEST_SERIAL_DEVICES: receiver.path } });
  t.after(() => host.quit());
  await waitFor(host, 'return document.documentElement.dataset.startup', (v) => v === 'done', 20000);
  await host.exec('localStorage.setItem("qvl-onboarding-done", "1"); document.getElementById("onboarding")?.remove();');
  const devices = await host.execAsync('return (await __KESTRUNE__.gnss.devices()).map((d) => d.path)');
  assert.ok(devices.ok && devices.value.includes(receiver.path), JSON.stringify(devices));

  await t.test('a device the host does not list is refused', async () => {
    await host.exec(`document.getElementById('setting-gnss-source').value = 'serial';
      document.getElementById('setting-gnss-device').value = '/dev/null';
      document.getElementById('btn-gnss').click();`);
    const text = await waitFor(host, 'return document.getElementById("gnss-status").textContent', (s) => s.startsWith('Порт'));
    assert.equal(text, 'Порт «/dev/null» не найден: выберите приёмник из списка в настройках');
    await host.exec('document.getElementById("btn-gnss").click()');
  });

  await host.exec(`document.getElementById('setting-gnss-device').value = ${JSON.stringify(receiver.path)};
    document.getElementById('btn-gnss').click();`);
  // Opened but silent: no fix yet.
  assert.equal(await waitFor(host, 'return document.getElementById("gnss-status").dataset.state', (s) => s === 'no-fix'), 'no-fix');
  receiver.go();
  const car = await waitFor(host, `const c = document.getElementById('gnss-car');
    return c && c.dataset.lat ? [Number(c.dataset.lat), Number(c.dataset.lng)] : null`, Boolean, 10000);
  assert.ok(Math.abs(car[0] - -(37 + 47.087 / 60)) < 1e-4 && Math.abs(car[1] - (175 + 18.894 / 60)) < 1e-4, JSON.stringify(car));
  assert.match(await waitFor(host, 'return document.getElementById("sb-gnss").textContent', (s) => /спутники 8\/12/.test(s)),
    /^Фикс 3D · спутники 8\/12 · \d+ км\/ч · курс \d+°$/);
  // The log ends and the receiver's end closes: unplugged.
  await waitFor(host, 'return document.getElementById("gnss-status").dataset.state', (s) => s === 'lost' || s === 'unreachable', 15000);
  assert.equal(await host.exec('return document.getElementById("gnss-car").classList.contains("gnss-car-stale")'), true);
});
