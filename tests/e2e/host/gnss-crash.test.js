// A GPS recording when the program is killed (SIGKILL of the host and its page process, as a
// power cut would end it) before any save of the whole state: the next start puts the track
// back from the recording's journal, short of at most its last few seconds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startHost, tempHome, hostPid, childProcesses, running, until, repoRoot, waitFor } from './host-harness.js';
import { nmeaFromGpx, startGpsfake, freePort } from './gnss/gpsfake.js';

const here = path.join(repoRoot, 'tests', 'e2e', 'host', 'gnss');
const OFFLINE = { tileHosts: { osm: '' } };
const REPLAY_SPEED = 5; // gpsfake at 0.05 s a sentence, four sentences an epoch

test('a recording killed between two saves comes back from its journal', async (t) => {
  const nmea = nmeaFromGpx(path.join(here, 'drive.gpx'));
  const port = await freePort();
  const home = tempHome();
  const host = await startHost({ home, config: OFFLINE });
  const first = hostPid(home);
  t.after(async () => {
    await host.quit();
    if (running(first)) process.kill(first, 'SIGKILL');
  });
  await waitFor(host, 'return document.documentElement.dataset.startup', (v) => v === 'done', 20000);
  await host.exec(`localStorage.setItem("qvl-onboarding-done", "1"); document.getElementById("onboarding")?.remove();
    document.getElementById('setting-gpsd-address').value = '127.0.0.1:${port}';
    document.getElementById('btn-gnss').click();
    document.getElementById('gnss-record').click();`);
  const fake = await startGpsfake(nmea, { port });
  t.after(() => fake.stop());
  const counted = await waitFor(host, 'return Number(/(\\d+) точек/.exec(document.getElementById("gnss-rec-info").textContent)?.[1] || 0)',
    (n) => n >= 30, 40000);
  const processes = [first, ...childProcesses(first).map((k) => k.pid)];
  for (const pid of processes) process.kill(pid, 'SIGKILL');
  await until('the killed host gone', () => processes.every((pid) => !running(pid)), 8000);

  const again = await startHost({ home, config: OFFLINE });
  const second = hostPid(home);
  t.after(async () => {
    await again.quit();
    if (running(second)) process.kill(second, 'SIGKILL');
  });
  await waitFor(again, 'return document.documentElement.dataset.startup', (v) => v === 'done', 20000);
  const back = await waitFor(again, `const doc = JSON.parse(localStorage.getItem('qvl-state') || '{}');
    const tr = (doc.tracks || []).find((x) => x.name.startsWith('GPS '));
    return tr ? tr.points.length : 0`, (n) => n > 0, 10000);
  t.diagnostic(`${back} points back of ${counted} counted before the kill`);
  // At most 3 s of the replay lost, that is 15 epochs at its speed.
  assert.ok(back >= counted - 3 * REPLAY_SPEED && back <= counted + 3 * REPLAY_SPEED, `${back} points back of ${counted} counted`);
  assert.match(await again.exec('return document.getElementById("toast").textContent'), /^⏺ Запись «GPS .*» восстановлена: \d+ точек после последнего сохранения$/);
});
