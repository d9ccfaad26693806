// Monitoring answers too big for the page, in Chromium against the loopback device list:
// a crowd shown up to 2,000 with the rest counted, markers and rows kept while their
// devices stand still, and answers over 8 MB refused with the download stopped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startLiveProbe, nextPoll, settle, toggle, markersShown, panel, device, waitFor } from './live-probe.js';

const browser = useBrowser();

const TOO_LARGE = '⚠ Ответ сервера мониторинга больше 8 МБ — не принят';

// `count` online devices spread over a square of about 10 km, reported a second ago.
const crowd = (page, count) => page.evaluate((n) => Array.from({ length: n }, (_, i) => ({
  deviceId: `d${i}`, name: `Экипаж ${i + 1}`, lat: 55.7 + (i % 50) * 0.002, lon: 37.5 + Math.floor(i / 50) * 0.002,
  speed: 40, lastUpdate: new Date(Date.now() - 1000).toISOString(), status: 'online',
})), count);

const more = (page) => page.evaluate(() => {
  const el = document.getElementById('live-more');
  return el.hidden ? null : el.textContent;
});
const statusLine = (page) => page.evaluate(() => {
  const el = document.getElementById('live-status-line');
  return el.hidden ? null : el.textContent;
});

test('a crowd: 2,000 markers and rows with the rest counted; still devices keep their marker and row untouched', async (t) => {
  const app = await startLiveProbe(browser, t);
  const { page, fake } = app;
  fake.devices = [...await crowd(page, 2003), await device(page, { deviceId: 'nowhere', name: 'Без места', lat: 0, lon: 0 })];
  await toggle(page);
  const shown = await page.evaluate(() => [window.__liveProbe.liveState.markers.size, document.querySelectorAll('.live-row').length]);
  assert.deepEqual(shown, [2000, 2000]);
  assert.equal(await more(page), '… и ещё 3');
  assert.equal((await panel(page)).header, 'Участники (2004/2004)', 'the header counts every device');

  const [a, b] = await crowd(page, 2);
  fake.devices = [a, b];
  await nextPoll(page);
  assert.equal(await more(page), null);
  assert.equal((await markersShown(page)).length, 2);

  // The same answer again: the same marker objects, no redraw, no row touched.
  await page.evaluate(() => {
    const { liveState } = window.__liveProbe;
    window.__kept = { a: liveState.markers.get('d0'), drawn: liveState.layer._drawn, mutations: [] };
    new MutationObserver((list) => {
      for (const m of list) window.__kept.mutations.push(m.target.closest?.('.live-row') ?? m.target.parentElement.closest('.live-row'));
    }).observe(document.getElementById('live-devices-list'), { subtree: true, childList: true, attributes: true, characterData: true });
  });
  const kept = () => page.evaluate(() => {
    const { liveState } = window.__liveProbe;
    const k = window.__kept;
    return {
      sameMarker: liveState.markers.get('d0') === k.a,
      redrawn: liveState.layer._drawn !== k.drawn,
      rowsTouched: [...new Set(k.mutations.map((row) => row?.querySelector('.live-row-name').textContent))],
    };
  });
  await nextPoll(page);
  assert.deepEqual(await kept(), { sameMarker: true, redrawn: false, rowsTouched: [] });

  // Only the second moves: the first keeps its marker; only the second's row changes.
  fake.devices = [a, { ...b, lat: b.lat + 0.01 }];
  await nextPoll(page);
  assert.deepEqual(await kept(), { sameMarker: true, redrawn: true, rowsTouched: ['Экипаж 2'] });
  assert.deepEqual(app.errors, []);
});

// A first list of 300: the page clock is paused, so nothing waiting for idle time has run
// after the answer was handled; running the clock lets it run, or the same answer is
// handled again before it.
test('a first list of hundreds: the rows in sight at once, the other rows and the labels when idle or with the next answer', async (t) => {
  for (const next of ['idle', 'answer']) {
    const { page, fake } = await startLiveProbe(browser, t);
    fake.devices = await crowd(page, 300);
    const inOrder = await page.evaluate(() => Array.from({ length: 300 }, (_, i) => `Экипаж ${i + 1}`).sort(new Intl.Collator(undefined).compare));
    const list = () => page.evaluate(() => {
      const rows = [...document.querySelectorAll('.live-row')];
      const el = document.getElementById('live-devices-list');
      return {
        names: rows.map((r) => r.querySelector('.live-row-name').textContent),
        height: rows.at(-1).getBoundingClientRect().bottom - el.getBoundingClientRect().top,
        view: parseFloat(getComputedStyle(el).maxHeight),
      };
    });
    const linesDrawn = () => page.evaluate(() => window.__liveProbe.liveState.layer.drawn().map((m) => m.linesDrawn));
    await page.click('#btn-live');
    await settle(page);
    const first = await list();
    assert.ok(first.names.length < 300, `${next}: ${first.names.length} rows at first`);
    assert.deepEqual(first.names, inOrder.slice(0, first.names.length), next);
    assert.ok(first.height >= first.view, `${next}: the first rows fill the list's view (${first.height} of ${first.view} px)`);
    if (next === 'idle') await page.clock.runFor(500);
    else await page.evaluate(() => window.__liveProbe.processDevices(window.__liveProbe.liveState.lastDevices));
    assert.deepEqual((await list()).names, inOrder, next);
    if (next === 'answer') await page.clock.runFor(500);
    assert.deepEqual(new Set(await linesDrawn()), new Set([2]), `${next}: every marker with its name and speed`);
    assert.deepEqual((await list()).names, inOrder, `${next}: rows written later keep the order`);
  }
});

test('an answer over 8 MB is refused and its download stopped; the markers stay; the next good answer clears the line', async (t) => {
  const { page, fake } = await startLiveProbe(browser, t);
  fake.devices = [await device(page, { deviceId: 'a', name: 'Альфа', lat: 55.7, lon: 37.5 })];
  await toggle(page);
  assert.equal(await statusLine(page), null);
  for (const mode of ['endless', 'oversized']) {
    fake.mode = mode;
    await nextPoll(page);
    assert.equal(await statusLine(page), TOO_LARGE, mode);
    assert.deepEqual((await markersShown(page)).map((m) => [m.name, m.opacity]), [['Альфа', 1]], mode);
    assert.equal((await panel(page)).dot, 'ok', 'fewer than three failures in a row');
  }
  await waitFor(() => fake.hungUp === 1); // the page stopped reading the endless one
  fake.mode = 'ok';
  await nextPoll(page);
  assert.equal(await statusLine(page), null);
  assert.equal((await panel(page)).rows.length, 1);
});
