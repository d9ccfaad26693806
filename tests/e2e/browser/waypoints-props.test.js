// The properties window: filling from a waypoint, the forty icon cells, typed coordinates
// (valid forms, invalid ones keeping the window open), the save rules and the one-metre
// round trip through the three-decimal text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startWptProbe, recordToasts, toastsShown, addWaypoints, tableRows, clickMapAt } from './waypoints-probe.js';

const browser = useBrowser();

const openProps = (page, index = 0) => page.evaluate((i) => window.__wpt.showWptPopup(window.__wpt.store.waypoints[i]), index);
const record = (page, index = 0) => page.evaluate((i) => {
  const w = window.__wpt.store.waypoints[i];
  const m = w.marker.getLatLng();
  return { name: w.name, desc: w.desc, icon: w.icon, color: w.color, radius: w.radius, lat: w.lat, lng: w.lng, marker: [m.lat, m.lng] };
}, index);
const isOpen = (page) => page.$eval('#modal-wpt-props', (el) => el.classList.contains('open'));
const close = (a, b, eps = 1e-6) => Math.abs(a - b) < eps;

test('the window is filled from the waypoint and offers forty icons in four groups', async (t) => {
  const { page } = await startWptProbe(browser, t);
  await addWaypoints(page, [
    { lat: 55.7522, lng: -37.5, name: 'КП1', extra: { desc: 'брод', icon: '⛺', color: '#4adf7a', radius: 30 } },
    { lat: -10, lng: 20, name: 'синий', extra: { icon: '🔵' } },
  ]);
  await openProps(page, 0);
  const filled = await page.evaluate(() => {
    const v = (id) => document.getElementById(id).value;
    const selected = [...document.querySelectorAll('.wpt-icon-cell.selected')].map((c) => c.textContent);
    const groups = [...document.querySelectorAll('.wpt-icon-group')].map((g) => [
      g.querySelector('.wpt-icon-group-title').textContent, g.querySelectorAll('.wpt-icon-cell').length]);
    return {
      name: v('prop-name'), desc: v('prop-desc'), color: v('prop-color'), radius: v('prop-radius'), lat: v('prop-lat'), lng: v('prop-lng'),
      selected, groups, maxLength: document.getElementById('prop-name').maxLength,
      placeholders: [document.getElementById('prop-lat').placeholder, document.getElementById('prop-lng').placeholder],
      resize: getComputedStyle(document.getElementById('prop-desc')).resize, rows: document.getElementById('prop-desc').rows,
      firstCell: [document.querySelector('.wpt-icon-cell').textContent, document.querySelector('.wpt-icon-cell').title],
    };
  });
  assert.deepEqual(filled, {
    name: 'КП1', desc: 'брод', color: '#4adf7a', radius: '30', lat: "55°45.132'N", lng: "37°30.000'W",
    selected: ['⛺'], groups: [['Основные', 10], ['Навигация', 10], ['Объекты', 10], ['Транспорт и природа', 10]],
    maxLength: 16, placeholders: ['Широта', 'Долгота'], resize: 'none', rows: 2, firstCell: ['⬤', 'Кружок'],
  });

  await t.test('a click on a cell makes it the only selected one', async () => {
    await page.click('.wpt-icon-cell[title="Костёр"]');
    assert.deepEqual(await page.$$eval('.wpt-icon-cell.selected', (c) => c.map((x) => x.title)), ['Костёр']);
  });

  await t.test('"Отмена" closes and changes nothing', async () => {
    await page.fill('#prop-name', 'другое');
    await page.click('#prop-cancel');
    assert.equal(await isOpen(page), false);
    assert.equal((await record(page)).name, 'КП1');
  });

  await t.test('an icon from a device symbol (🔵) selects no cell; saving gives it ⬤', async () => {
    await openProps(page, 1);
    assert.deepEqual(await page.$$eval('.wpt-icon-cell.selected', (c) => c.length), 0);
    assert.equal(await page.inputValue('#prop-lat'), "10°0.000'S");
    await page.click('#prop-save');
    assert.equal((await record(page, 1)).icon, '⬤');
  });
});

test('saving: name, description, colour, radius and icon rules; the marker moves to the typed place', async (t) => {
  const { page } = await startWptProbe(browser, t);
  await recordToasts(page);
  await addWaypoints(page, [{ lat: 55.7, lng: 37.5, name: 'КП1', extra: { desc: 'x' } }]);
  await page.click('#lbl-wpts');

  const cases = [
    { name: 'all fields', set: { 'prop-name': '  Брод  ', 'prop-desc': '  глубоко \n', 'prop-radius': '12.9', 'prop-lat': "55°45,5'N", 'prop-lng': '37.6' }, icon: 'Река', colour: '#ff8800',
      expect: { name: 'Брод', desc: 'глубоко', radius: 12, icon: '🌊', color: '#ff8800', lat: 55 + 45.5 / 60, lng: 37.6 } },
    { name: 'an empty name keeps the old one, an empty radius gives 0', set: { 'prop-name': '   ', 'prop-radius': '' },
      expect: { name: 'Брод', radius: 0 } },
    { name: 'a 20-unit name is cut to 16', set: { 'prop-name': 'ABCDEFGHIJKLMNOPQRST' }, expect: { name: 'ABCDEFGHIJKLMNOP' } },
    { name: 'a negative radius gives 0', set: { 'prop-radius': '-40' }, expect: { radius: 0 } },
    { name: 'a colour the field cannot show stays unless another is picked', before: { color: 'red' }, set: {}, expect: { color: 'red' } },
    { name: 'a picked colour replaces it', before: { color: 'red' }, set: {}, colour: '#00aa00', expect: { color: '#00aa00' } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      if (c.before) await page.evaluate((b) => Object.assign(window.__wpt.store.waypoints[0], b), c.before);
      await openProps(page);
      for (const [id, v] of Object.entries(c.set)) await page.$eval('#' + id, (el, x) => { el.value = x; }, v);
      if (c.icon) await page.click(`.wpt-icon-cell[title="${c.icon}"]`);
      if (c.colour) await page.$eval('#prop-color', (el, x) => { el.value = x; }, c.colour);
      await page.click('#prop-save');
      assert.deepEqual(await toastsShown(page), ['Точка сохранена']);
      assert.equal(await isOpen(page), false);
      const r = await record(page);
      for (const [k, v] of Object.entries(c.expect)) {
        if (typeof v === 'number' && !Number.isInteger(v)) assert.ok(close(r[k], v), `${k}: ${r[k]} vs ${v}`);
        else assert.equal(r[k], v, k);
      }
      assert.deepEqual(r.marker, [r.lat, r.lng]);
      assert.equal((await tableRows(page))[0].name, r.name);
    });
  }
});

test('typed coordinates: accepted forms, invalid ones keep the window open and change nothing', async (t) => {
  const { page } = await startWptProbe(browser, t);
  await recordToasts(page);
  await addWaypoints(page, [{ lat: 10, lng: 20, name: 'p' }]);

  const cases = [
    { lat: "55°45,5'N", lng: '37.6', expect: [55.758333, 37.6] },
    { lat: '55 ° 45.5', lng: '37,6E', expect: [55.758333, 37.6] },
    { lat: '55,7522', lng: "37°30.000'W", expect: [55.7522, -37.5] },
    { lat: '55.7522S', lng: '37.5w', expect: [-55.7522, -37.5] },
    { lat: '55º45.5', lng: '-37.5', expect: [55.758333, -37.5] },
    { lat: "55°75'", lng: '180', expect: [56.25, 180] },
    { lat: '-90', lng: '1e1', expect: [-90, 10] },
    { lat: "-55°30'", lng: '37.6', expect: null },
    { lat: '', lng: '37.6', expect: null },
    { lat: '55.75E', lng: '37.6', expect: null },
    { lat: '55.75', lng: '37.6N', expect: null },
    { lat: '90.0001', lng: '37.6', expect: null },
    { lat: '55.75', lng: '-180.5', expect: null },
    { lat: '55.75', lng: 'abc', expect: null },
  ];
  for (const c of cases) {
    await t.test(`${JSON.stringify(c.lat)} / ${JSON.stringify(c.lng)}`, async () => {
      const before = await record(page);
      await openProps(page);
      await page.fill('#prop-name', 'новое');
      await page.fill('#prop-lat', c.lat);
      await page.fill('#prop-lng', c.lng);
      await page.click('#prop-save');
      const after = await record(page);
      if (c.expect) {
        assert.deepEqual(await toastsShown(page), ['Точка сохранена']);
        assert.ok(close(after.lat, c.expect[0]) && close(after.lng, c.expect[1]), JSON.stringify(after));
        assert.deepEqual(after.marker, [after.lat, after.lng]);
        await page.evaluate(() => { window.__wpt.store.waypoints[0].name = 'p'; });
      } else {
        assert.deepEqual(await toastsShown(page), ['Некорректные координаты точки']);
        assert.equal(await isOpen(page), true, 'the window stays open');
        assert.deepEqual([await page.inputValue('#prop-lat'), await page.inputValue('#prop-lng')], [c.lat, c.lng], 'with the typed texts');
        assert.deepEqual(after, before, 'nothing changes, the name neither');
        await page.click('#prop-cancel');
      }
    });
  }
});

test('saving without a change keeps the waypoint within a metre: coordinates come back from their text', async (t) => {
  const { page } = await startWptProbe(browser, t);
  const { haversine } = await import('../../../page/core/geo.js');
  const points = [[55.7522, 37.6156], [-33.868820, 151.209296], [0.00001, -0.00001], [89.99999, -179.99999]];
  await addWaypoints(page, points.map(([lat, lng], i) => ({ lat, lng, name: 'r' + i })));
  for (const [i, [lat, lng]] of points.entries()) {
    await openProps(page, i);
    await page.click('#prop-save');
    const r = await record(page, i);
    // each axis within half of the last written digit of the minutes
    for (const [axis, was, now] of [['latitude', lat, r.lat], ['longitude', lng, r.lng]]) {
      const minutes = Math.abs(now - was) * 60;
      assert.ok(minutes <= 0.0005 + 1e-9, `point ${i} ${axis} off by ${minutes} minutes`);
    }
    if (i === 0) assert.ok(haversine(lat, lng, r.lat, r.lng) < 1, 'under one metre');
  }

  await t.test('the properties window opened from the quick-rename popup saves that waypoint', async () => {
    await clickMapAt(page, 55.7522, 37.6156);
    await page.click('.leaflet-popup button:text("Свойства")');
    await page.fill('#prop-name', 'из попапа');
    await page.click('#prop-save');
    assert.equal((await record(page, 0)).name, 'из попапа');
  });
});
