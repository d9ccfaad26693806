// Names, descriptions, icons, sources and set names holding markup are shown literally
// everywhere (icon label, table, selector, popup, dialog, toasts) and nothing of them runs;
// a colour text cannot add style rules that fetch from outside.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import {
  startWptProbe, recordToasts, toastsShown, addWaypoints, tableRows, selectorState, answerDialog,
  openWaypointWindow, clickMapAt,
} from './waypoints-probe.js';

const browser = useBrowser();

const NAME = '<img src=x onerror="window.__pwned=1">';
const SET = '<img src=y onerror=window.__pwned=2>';
const ICON = '<b onmouseover=window.__pwned=3>B</b>';
const SOURCE = '<i onclick=window.__pwned=4>android</i>';
const COLOUR = 'red;background-image:url(https://evil.example/x.png)';

test('markup in user texts is shown as text and never runs', async (t) => {
  const app = await startWptProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await openWaypointWindow(page);
  await page.click('#wpt-set-new');
  await answerDialog(page, { text: SET });
  assert.deepEqual(await toastsShown(page), [`Создан набор "${SET}"`]);
  await addWaypoints(page, [{ lat: 55.75, lng: 37.62, name: NAME, extra: { desc: '<script>window.__pwned=5</script>', icon: ICON, color: COLOUR } }]);
  await page.evaluate((source) => Object.assign(window.__wpt.store.waypoints[0], { source, syncedAt: '2024-05-01T07:00:00Z' }), SOURCE);
  await page.fill('#wpt-search', 'onerror'); // rebuild with the source set; the name matches

  const shown = await page.evaluate(() => {
    const el = window.__wpt.store.waypoints[0].marker.getElement();
    const cell = document.querySelector('#wpt-tbody .wpt-name-cell');
    return {
      label: el.querySelector('.wpt-icon-label').textContent,
      symbol: el.querySelector('.wpt-icon-disc').textContent,
      tag: cell.querySelector('.source-tag').textContent,
      badge: cell.querySelector('.sync-badge').title,
      elementsMade: document.querySelectorAll('img, #map b, #map i, #wpt-tbody b, #wpt-tbody i').length,
    };
  });
  assert.deepEqual(shown, { label: NAME, symbol: ICON, tag: SOURCE, badge: 'Синхр. с desktop · 01.05.2024, 10:00:00', elementsMade: 0 });
  assert.equal((await tableRows(page))[0].name, NAME);
  assert.deepEqual(await selectorState(page), { options: [`${SET} (1)`], selected: `${SET} (1)` });

  await t.test('quick rename popup, properties window, dialog and toasts show the texts as they are', async () => {
    await page.fill('#wpt-search', '');
    await clickMapAt(page, 55.75, 37.62);
    assert.equal(await page.inputValue('#wp-rename-1'), NAME);
    await page.click('.leaflet-popup button:text("Свойства")');
    assert.equal(await page.inputValue('#prop-name'), NAME);
    assert.equal(await page.inputValue('#prop-desc'), '<script>window.__pwned=5</script>');
    await page.click('#prop-cancel');

    await page.click('#wpt-set-toggle');
    await page.click('#wpt-set-toggle');
    await page.evaluate(() => window.__wpt.deleteWaypoint(window.__wpt.store.waypoints[0]));
    await page.keyboard.press('Control+z');
    assert.deepEqual(await toastsShown(page), [
      `Набор "${SET}" скрыт`, `Набор "${SET}" показан`, 'Точка удалена (Ctrl+Z — отменить)', `↩ Восстановлена точка: ${NAME}`,
    ]);
    await page.click('#wpt-set-delete');
    assert.equal(await answerDialog(page, { ok: false }), `Удалить набор "${SET}" и все его 1 точек?`);
    assert.equal(await page.$$eval('#toast *, #modal-dialog-message *', (els) => els.length), 0);
  });

  await t.test('nothing ran, nothing was fetched from outside, no page error', async () => {
    await page.hover('#wpt-tbody tr[data-idx]');
    await page.waitForTimeout(100);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(app.externalRequests, []);
    assert.deepEqual(app.errors, []);
  });
});
