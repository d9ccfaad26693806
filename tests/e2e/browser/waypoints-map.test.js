// Waypoints on the map: quick rename with its 16-unit limit, the icon for device symbol
// names, the radius circle with the settings of the moment, dragging and the object lock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import {
  startWptProbe, recordToasts, toastsShown, clickMapAt, pagePoint, addWaypoints, tableRows,
  waypointFacts, openWaypointWindow,
} from './waypoints-probe.js';

const browser = useBrowser();

const iconOf = (page, num) => page.evaluate((n) => {
  const wp = window.__wpt.store.waypoints.find((w) => w.num === n);
  const el = wp.marker.getElement();
  return { symbol: el.querySelector('.wpt-icon-disc').textContent, label: el.querySelector('.wpt-icon-label').textContent };
}, num);

test('quick rename: popup, focus with the name selected, 16-unit limit, Enter, empty field', async (t) => {
  const app = await startWptProbe(browser, t);
  const { page } = app;
  await addWaypoints(page, [{ lat: 55.75, lng: 37.62, name: 'Старое имя' }]);
  await openWaypointWindow(page);
  await recordToasts(page);

  const cases = [
    { name: '20 typed characters keep the first 16; Enter applies', type: 'Контрольный пункт 1', key: 'Enter', expect: 'Контрольный пунк' },
    { name: 'a 20-unit pasted value is cut on save', paste: 'ABCDEFGHIJKLMNOPQRST', button: 'Сохранить', expect: 'ABCDEFGHIJKLMNOP' },
    { name: 'blanks around the name are trimmed', paste: '   КП 7   ', key: 'Enter', expect: 'КП 7' },
    { name: 'an empty field keeps the old name, the toast still shows', paste: '   ', key: 'Enter', expect: 'КП 7' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await clickMapAt(page, 55.75, 37.62);
      await page.waitForSelector('#wp-rename-1');
      const popup = await page.evaluate(() => {
        const f = document.getElementById('wp-rename-1');
        const box = f.closest('.leaflet-popup');
        return {
          focused: document.activeElement === f, selStart: f.selectionStart, selEnd: f.selectionEnd, len: f.value.length,
          maxLength: f.maxLength, caption: box.querySelector('.wpt-rename-caption').textContent,
          buttons: [...box.querySelectorAll('button')].map((b) => b.textContent),
          closeButton: !!box.querySelector('.leaflet-popup-close-button'),
        };
      });
      assert.deepEqual(popup, {
        focused: true, selStart: 0, selEnd: popup.len, len: popup.len, maxLength: 16,
        caption: 'Быстрое переименование', buttons: ['Сохранить', 'Свойства'], closeButton: false,
      });
      if (c.type) await page.keyboard.type(c.type);
      else await page.$eval('#wp-rename-1', (f, v) => { f.value = v; }, c.paste);
      if (c.key) await page.keyboard.press(c.key);
      else await page.click(`.leaflet-popup button:text("${c.button}")`);

      assert.equal(await page.$('#wp-rename-1'), null, 'the popup closes');
      assert.deepEqual(await toastsShown(page), ['Название точки обновлено']);
      assert.equal((await waypointFacts(page))[0].name, c.expect);
      assert.equal((await iconOf(page, 1)).label, c.expect);
      assert.equal((await tableRows(page))[0].name, c.expect);
    });
  }

  await t.test('"Свойства" closes the popup and opens the properties window of the waypoint', async () => {
    await clickMapAt(page, 55.75, 37.62);
    await page.click('.leaflet-popup button:text("Свойства")');
    assert.equal(await page.$('#wp-rename-1'), null);
    await page.waitForSelector('#modal-wpt-props.open');
    assert.equal(await page.inputValue('#prop-name'), 'КП 7');
  });
  assert.deepEqual(app.errors, []);
});

test('icons: device symbol names are mapped, unknown names shown as text, texts literal', async (t) => {
  const { page } = await startWptProbe(browser, t);
  const cases = [
    { icon: 'flag, red', symbol: '🔴' },
    { icon: '  FLAG, Green ', symbol: '🟢' },
    { icon: 'Bogus symbol', symbol: 'Bogus symbol' },
    { icon: '🚩', symbol: '🚩' },
    { icon: '', symbol: '⬤' },
  ];
  const nums = await addWaypoints(page, cases.map((c, i) => ({ lat: 55.7, lng: 37.4 + i * 0.08, name: 'i' + i, extra: { icon: c.icon } })));
  for (const [i, c] of cases.entries()) {
    assert.deepEqual(await iconOf(page, nums[i]), { symbol: c.symbol, label: 'i' + i }, JSON.stringify(c.icon));
  }
  const look = await page.evaluate(() => {
    const el = window.__wpt.store.waypoints[0].marker.getElement();
    const disc = getComputedStyle(el.querySelector('.wpt-icon-disc'));
    const label = getComputedStyle(el.querySelector('.wpt-icon-label'));
    const r = el.getBoundingClientRect();
    const d = el.querySelector('.wpt-icon-disc').getBoundingClientRect();
    const l = el.querySelector('.wpt-icon-label').getBoundingClientRect();
    return {
      className: el.className, box: [r.width, r.height], disc: [d.width, d.height],
      discCentre: [d.left + d.width / 2 - (r.left + r.width / 2), d.top + d.height / 2 - (r.top + r.height / 2)],
      border: disc.borderTopWidth + ' ' + disc.borderTopColor, font: disc.fontSize + ' ' + disc.fontWeight,
      labelAt: [l.left - d.left, l.top - d.top], labelFont: label.fontSize, labelEvents: label.pointerEvents, wrap: label.whiteSpace,
    };
  });
  assert.deepEqual(look, {
    className: 'leaflet-marker-icon leaflet-zoom-animated leaflet-interactive leaflet-marker-draggable',
    box: [22, 22], disc: [24, 24], discCentre: [0, 0], border: '2px rgb(255, 255, 255)', font: '12px 700',
    labelAt: [26, 2], labelFont: '10px', labelEvents: 'none', wrap: 'nowrap',
  });
});

test('radius circles take the circle settings of the moment they are drawn', async (t) => {
  const { page } = await startWptProbe(browser, t);
  const circleOf = (num) => page.evaluate((n) => {
    const w = window.__wpt.store.waypoints.find((x) => x.num === n);
    if (!w.circle) return null;
    const o = w.circle.options;
    return { radius: w.circle.getRadius(), color: o.color, weight: o.weight, opacity: o.opacity, fillColor: o.fillColor, fillOpacity: o.fillOpacity };
  }, num);
  await addWaypoints(page, [{ lat: 55.7, lng: 37.5, name: 'old' }, { lat: 55.75, lng: 37.7, name: 'zero', extra: { radius: 0 } }]);
  assert.deepEqual(await circleOf(1), { radius: 50, color: '#4a8adf', weight: 1, opacity: 0.75, fillColor: '#4a8adf', fillOpacity: 0.15 });
  assert.equal(await circleOf(2), null, 'radius 0 has no circle');

  await page.evaluate(() => {
    const set = (id, v) => { const el = document.getElementById(id); el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })); };
    set('setting-color-radius-stroke', '#ff0000');
    set('setting-color-radius-fill', '#00ff00');
    set('setting-radius-opacity', '40');
    set('setting-default-radius', '75');
    set('setting-color-wpt', '#123456');
  });
  // Radius 100 through the properties window.
  await page.evaluate(() => window.__wpt.showWptPopup(window.__wpt.store.waypoints[1]));
  await page.fill('#prop-radius', '100');
  await page.click('#prop-save');
  assert.deepEqual(await circleOf(2), { radius: 100, color: '#ff0000', weight: 1, opacity: 0.75, fillColor: '#00ff00', fillOpacity: 0.4 });
  assert.equal((await circleOf(1)).color, '#4a8adf', 'a circle already drawn keeps its look');
  const [num] = await addWaypoints(page, [{ lat: 55.8, lng: 37.6 }]);
  const added = await page.evaluate((n) => window.__wpt.store.waypoints.find((w) => w.num === n), num);
  assert.deepEqual([added.radius, added.color, added.name], [75, '#123456', 'wp3']);
});

test('dragging moves the waypoint and its circle; the lock stops it for new, restored and shown waypoints', async (t) => {
  const { page } = await startWptProbe(browser, t);
  await recordToasts(page);
  await addWaypoints(page, [{ lat: 55.75, lng: 37.62, name: 'd1' }]);
  await openWaypointWindow(page);
  const drag = async (lat, lng, dx, dy) => {
    const p = await pagePoint(page, lat, lng);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.mouse.move(p.x + dx / 2, p.y + dy / 2, { steps: 4 });
    await page.mouse.move(p.x + dx, p.y + dy, { steps: 4 });
    await page.mouse.up();
  };
  const draggable = () => page.evaluate(() => window.__wpt.store.waypoints.map((w) => [w.name, !!(w.marker.dragging && w.marker.dragging.enabled())]));

  await t.test('an unlocked drag closes the popup, moves record, circle and table row; it is no undo action', async () => {
    const before = await page.evaluate(() => window.__wpt.store.undoStack.length);
    await clickMapAt(page, 55.75, 37.62);
    await page.waitForSelector('#wp-rename-1');
    await drag(55.75, 37.62, 80, 40);
    assert.equal(await page.$('#wp-rename-1'), null, 'the popup closes when the drag starts');
    const s = await page.evaluate(() => {
      const w = window.__wpt.store.waypoints[0];
      const c = w.circle.getLatLng();
      return { lat: w.lat, lng: w.lng, circle: [c.lat, c.lng], marker: [w.marker.getLatLng().lat, w.marker.getLatLng().lng], undo: window.__wpt.store.undoStack.length };
    });
    assert.ok(s.lat < 55.74 && s.lng > 37.70, JSON.stringify(s));
    assert.deepEqual(s.circle, [s.lat, s.lng]);
    assert.deepEqual(s.marker, [s.lat, s.lng]);
    assert.equal(s.undo, before);
    const { formatDm } = await import('../../../page/core/coords.js');
    assert.equal((await tableRows(page))[0].coords, `${formatDm(s.lat, 'N', 'S')} ${formatDm(s.lng, 'E', 'W')}`);
  });

  await t.test('locked: new and restored waypoints are not draggable, and a drag moves nothing', async () => {
    await page.keyboard.press('k');
    await page.keyboard.press('w');
    await clickMapAt(page, 55.80, 37.80);
    await page.evaluate(() => {
      // as the restore of a saved state builds a waypoint
      const wp = { name: 'restored', desc: '', icon: '⬤', color: '#df7a4a', radius: 50, lat: 55.70, lng: 37.90, num: 99, setId: 1 };
      window.__wpt.store.waypoints.push(wp);
      window.__wpt.store.waypointSets[0].waypoints.push(wp);
      window.__wpt.restoreWaypointMapObjects(wp);
    });
    assert.deepEqual(await draggable(), [['d1', false], ['wp2', false], ['restored', false]]);
    const at = await page.evaluate(() => window.__wpt.store.waypoints.map((w) => [w.lat, w.lng]));
    await drag(55.70, 37.90, 60, 60);
    assert.deepEqual(await page.evaluate(() => window.__wpt.store.waypoints.map((w) => [w.lat, w.lng])), at);
  });

  await t.test('a hidden set shown again follows the lock of that moment', async () => {
    await page.keyboard.press('Escape');
    await openWaypointWindow(page);
    await page.click('#wpt-set-toggle'); // hide while locked
    await page.keyboard.press('k'); // unlock while hidden
    await page.click('#wpt-set-toggle');
    assert.deepEqual(await draggable(), [['d1', true], ['wp2', true], ['restored', true]]);
    await page.click('#wpt-set-toggle'); // hide while unlocked
    await page.keyboard.press('k'); // lock while hidden
    await page.click('#wpt-set-toggle');
    assert.deepEqual(await draggable(), [['d1', false], ['wp2', false], ['restored', false]]);
    await page.keyboard.press('k');
    assert.deepEqual(await draggable(), [['d1', true], ['wp2', true], ['restored', true]]);
  });
});
