// Screenshots of waypoints on the map with the waypoint window, the bulk panel, the quick
// rename popup and the properties window, for a person to look at
// (build/screenshots/waypoints-*.png). The windows must lie inside the page, the table's
// header must stay in view when it scrolls, and the page must raise no error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startWptProbe, addWaypoints, clickMapAt } from './waypoints-probe.js';
import { settleAnimations as settle, assertInsidePage as inside } from './screen-checks.js';

const browser = useBrowser();

test('screenshots: waypoints with the waypoint window, bulk panel, quick rename and properties', async (t) => {
  const app = await startWptProbe(browser, t);
  const { page } = app;
  await addWaypoints(page, [
    { lat: 55.770, lng: 37.74, name: 'КП1', extra: { icon: '🏁', color: '#df4a4a', radius: 400 } },
    { lat: 55.760, lng: 37.80, name: 'КП2 брод', extra: { icon: '🛤', desc: 'глубина 60 см', radius: 300 } },
    { lat: 55.742, lng: 37.77, name: 'Лагерь', extra: { icon: '⛺', color: '#4adf7a', radius: 0 } },
    { lat: 55.735, lng: 37.84, name: 'flag, red', extra: { icon: 'flag, red', radius: 250 } },
    { lat: 55.752, lng: 37.88, name: 'wp5' },
  ]);
  await page.evaluate(() => Object.assign(window.__wpt.store.waypoints[1], { source: 'android', syncedAt: '2024-05-01T07:00:00Z' }));
  // close enough for the approach circles to show around the discs
  await page.evaluate(() => window.__wpt.store.map.setView([55.752, 37.75], 13, { animate: false }));
  await page.click('#lbl-wpts');
  await settle(page);
  await inside(page, '#modal-wpts .modal');
  await app.screenshot('waypoints-window');

  await page.click('#wpt-tbody tr[data-idx="1"] .wpt-cb');
  await page.click('#wpt-bulk-toggle');
  await settle(page);
  await inside(page, '#modal-wpts .modal');
  await app.screenshot('waypoints-bulk');
  await page.click('#bulk-cancel');

  await clickMapAt(page, 55.760, 37.80);
  await page.waitForSelector('#wp-rename-2');
  await page.waitForTimeout(300);
  await app.screenshot('waypoints-quick-rename');

  await page.click('.leaflet-popup button:text("Свойства")');
  await settle(page);
  await inside(page, '#modal-wpt-props .modal');
  await app.screenshot('waypoints-props');

  await t.test('the table header stays in view when many rows scroll', async () => {
    await page.keyboard.press('Escape');
    await addWaypoints(page, Array.from({ length: 60 }, (_, i) => ({ lat: 55.5 + i * 0.002, lng: 37.3 })));
    await page.click('#lbl-wpts');
    await settle(page);
    await inside(page, '#modal-wpts .modal');
    const header = await page.evaluate(() => {
      const wrap = document.querySelector('.wpt-table-wrap');
      wrap.scrollTop = wrap.scrollHeight;
      const th = document.querySelector('.wpt-table th').getBoundingClientRect();
      const w = wrap.getBoundingClientRect();
      const footer = document.querySelector('.wpt-footer').getBoundingClientRect();
      const win = document.querySelector('#modal-wpts .modal').getBoundingClientRect();
      return { scrolled: wrap.scrollTop > 0, headerAtTop: Math.abs(th.top - w.top) <= 1, footerInside: footer.bottom <= win.bottom };
    });
    assert.deepEqual(header, { scrolled: true, headerAtTop: true, footerInside: true });
    await app.screenshot('waypoints-window-scrolled');
  });
  assert.deepEqual(app.errors, []);
});
