// The GPS feature in the real host against a real gpsd: gpsfake replays NMEA that gpsbabel
// made from a GPX drive (40 s waiting, then 10 m/s east and north). The car moves along the
// track, the recorded track is the replayed one, the route's КП are taken in order, and a
// gpsd that goes away and comes back is shown as such.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import { startHost, repoRoot, waitFor, hostPid } from './host-harness.js';
import { nmeaFromGpx, nmeaEpochs, startGpsfake, freePort } from './gnss/gpsfake.js';

const here = path.join(repoRoot, 'tests', 'e2e', 'host', 'gnss');
const OFFLINE = { tileHosts: { osm: '' } };

function metres(a, b) {
  const R = 6371000;
  const dLat = ((b.lat - a.lat) * Math.PI) / 180;
  const dLng = ((b.lng - a.lng) * Math.PI) / 180 * Math.cos((a.lat * Math.PI) / 180);
  return R * Math.hypot(dLat, dLng);
}

test('gpsd under gpsfake: the car moves, the track is recorded, the КП are taken in order', async (t) => {
  const nmea = nmeaFromGpx(path.join(here, 'drive.gpx'));
  const epochs = nmeaEpochs(nmea);
  const port = await freePort();
  const host = await startHost({ config: OFFLINE, args: [path.join(here, 'route.gpx')] });
  t.after(() => host.quit());
  await waitFor(host, 'return document.documentElement.dataset.startup', (v) => v === 'done', 20000);
  await waitFor(host, 'return document.querySelectorAll("#gnss-route").length', (n) => n === 1);
  await host.exec(`localStorage.setItem("qvl-onboarding-done", "1"); document.getElementById("onboarding")?.remove();
    window.__toasts = [];
    const toast = document.getElementById('toast');
    new MutationObserver(() => __toasts.push(toast.textContent)).observe(toast, { childList: true, characterData: true, subtree: true });
    document.getElementById('setting-gpsd-address').value = '127.0.0.1:${port}';
    document.getElementById('btn-gnss').click();`);

  // No gpsd yet: said plainly, and the window goes on answering.
  const down = await waitFor(host, 'return document.getElementById("gnss-status").dataset.state', (s) => s === 'unreachable', 10000);
  assert.equal(down, 'unreachable');
  assert.equal(await host.exec('return document.getElementById("gnss-status").textContent'),
    `Нет связи: gpsd на 127.0.0.1:${port} (gpsd не запущен) — запустите gpsd или выберите в настройках порт приёмника`);

  const fake = await startGpsfake(nmea, { port });
  t.after(() => fake.stop());
  await host.exec(`document.getElementById('gnss-record').click();
    const route = document.getElementById('gnss-route');
    route.value = [...route.options].find((o) => o.textContent === 'Этап 1').value;
    route.dispatchEvent(new Event('change'));`);

  // The car along the track: samples while it drives, each on the replayed track.
  const seen = [];
  await waitFor(host, `const c = document.getElementById('gnss-car');
    return c && c.dataset.lng ? [Number(c.dataset.lat), Number(c.dataset.lng), Number(c.dataset.course)] : null`, (v) => {
    if (v && !seen.some((s) => s[0] === v[0] && s[1] === v[1])) seen.push(v);
    return seen.length >= 6 && v[0] > 55.7505;
  }, 40000);
  for (const [lat, lng] of seen) {
    assert.ok(epochs.some((e) => metres(e, { lat, lng }) < 1), `car at ${lat}, ${lng} is off the track`);
  }
  assert.ok(seen.some(([, , course]) => course === 90) && seen.some(([, , course]) => course === 0), JSON.stringify(seen));
  const status = await host.exec('return document.getElementById("sb-gnss").textContent');
  assert.match(status, /^Фикс 3D · спутники [^·]+ · 36 км\/ч · курс (0|90)°$/);

  // gpsd goes away: the receiver is lost.
  await waitFor(host, 'return Number(document.getElementById("gnss-car").dataset.lat)', (lat) => lat > 55.7517, 20000);
  await fake.stop();
  await waitFor(host, 'return document.getElementById("gnss-status").dataset.state', (s) => s === 'lost' || s === 'unreachable', 10000);
  assert.ok((await host.exec('return __toasts')).includes('⚠ Связь с приёмником потеряна'));

  const taken = (await host.exec('return __toasts')).filter((s) => /взят/.test(s));
  assert.deepEqual(taken, ['✅ КП1 взят · дальше КП2', '✅ КП2 взят · дальше КП3', '🏁 КП3 взят — маршрут пройден']);

  // The recording: one point per replayed second from the first one heard, except the
  // seconds spent waiting; each where and when the replay had it.
  await host.exec('document.getElementById("gnss-record-stop").click()');
  const recorded = await host.execAsync(`
    for (let i = 0; i < 100; i++) {
      const doc = JSON.parse(localStorage.getItem('qvl-state') || '{}');
      const track = (doc.tracks || []).find((tr) => tr.name.startsWith('GPS '));
      if (track && !localStorage.getItem('qvl-gnss-journal')) return track;
      await new Promise((r) => setTimeout(r, 100));
    }
    return null;`);
  assert.ok(recorded.ok && recorded.value, JSON.stringify(recorded));
  const track = recorded.value;
  const first = epochs.findIndex((e) => e.time === Date.parse(track.pointsData[0].time));
  assert.ok(first >= 0 && first < 40, `first point ${track.pointsData[0].time}`);
  // Every second of driving up to where gpsd went away; of the waiting, the first alone.
  const lastTime = Date.parse(track.pointsData[track.pointsData.length - 1].time);
  const driving = epochs.filter((e, i) => i > 0 && metres(e, epochs[i - 1]) > 1 && e.time <= lastTime);
  assert.ok(driving.length >= 45, `${driving.length} seconds of driving recorded`);
  const expected = [epochs[first], ...driving];
  assert.equal(track.points.length, expected.length);
  track.points.forEach((p, i) => {
    assert.ok(metres(p, expected[i]) < 1, `point ${i} is ${metres(p, expected[i])} m off`);
    assert.ok(Math.abs(Date.parse(track.pointsData[i].time) - expected[i].time) <= 1000, `point ${i} time`);
  });
  assert.equal(track.pointsData[30].ele, 156); // climbing 0.2 m a second from 150 m
  assert.ok(Math.abs(track.pointsData[30].speed - 10) < 0.1);

  // gpsd comes back: the host finds it by itself.
  const again = await startGpsfake(nmea, { port });
  t.after(() => again.stop());
  await waitFor(host, 'return document.getElementById("gnss-status").dataset.state', (s) => s === 'fix', 15000);
  await waitFor(host, 'return __toasts.includes("✅ Приёмник снова на связи")', Boolean, 5000);
});

// A peer at the gpsd address that never ends its line (a wrong service, or a hostile one): the
// host keeps at most one line's worth of it, and the next good report still gives a fix.
test('an endless line from the gpsd address is dropped, and the next report still counts', async (t) => {
  const sockets = [];
  const junk = net.createServer((sock) => {
    sockets.push(sock);
    sock.on('error', () => {});
    sock.once('data', async () => {
      const block = Buffer.alloc(1 << 20, 'x');
      for (let i = 0; i < 64 && !sock.destroyed; i++) await new Promise((r) => sock.write(block, r));
      sock.write('\n{"class":"TPV","mode":3,"lat":55.75,"lon":37.6,"time":"2027-01-02T10:00:00.000Z"}\n');
    });
  });
  await new Promise((r) => junk.listen(0, '127.0.0.1', r));
  t.after(() => { sockets.forEach((s) => s.destroy()); junk.close(); });
  const host = await startHost({ config: OFFLINE });
  t.after(() => host.quit());
  await waitFor(host, 'return document.documentElement.dataset.startup', (v) => v === 'done', 20000);
  const before = rssKiB(hostPid(host.home));
  await host.exec(`localStorage.setItem("qvl-onboarding-done", "1"); document.getElementById("onboarding")?.remove();
    document.getElementById('setting-gpsd-address').value = '127.0.0.1:${junk.address().port}';
    document.getElementById('btn-gnss').click();`);
  const car = await waitFor(host, `const c = document.getElementById('gnss-car');
    return c && c.dataset.lat ? [Number(c.dataset.lat), Number(c.dataset.lng)] : null`, Boolean, 60000);
  assert.deepEqual(car, [55.75, 37.6]);
  // 64 MiB went by; the host grew by far less than that.
  const grown = rssKiB(hostPid(host.home)) - before;
  assert.ok(grown < 32 * 1024, `the host grew by ${grown} KiB`);
});

function rssKiB(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}
