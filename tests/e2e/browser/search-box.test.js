// The toolbar's search box against a loopback Nominatim: the 3-character and 400 ms rules,
// the rows and their buttons, Escape, answers that arrive out of order, failures and the
// feature switched off.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import {
  startSearchProbe, fakeNominatim, answerGate, place, searchRequests, resultsView, NOMINATIM_HOST,
} from './search-probe.js';

const browser = useBrowser();

const MOSCOW = place(55.7558, 37.6173, 'Москва, Центральный федеральный округ, Россия');
const TULA = place(54.1931, 37.6173, 'Тула, городской округ Тула, Тульская область, Россия');
const TRICKY = place(59.9386, 30.3141, `<img src=x onerror="window.__pwned=1">O'Brien's <b>Pub</b>, Невский проспект, Санкт-Петербург, Россия`);

async function start(t, options) {
  const app = await startSearchProbe(browser, t, options);
  await app.page.evaluate(() => window.__search.store.map.setView([55, 37], 8, { animate: false }));
  await recordToasts(app.page);
  return app;
}

async function waitRequests(app, n) {
  for (let i = 0; i < 200 && searchRequests(app.tileServer).length < n; i++) await new Promise((r) => setTimeout(r, 25));
  assert.equal(searchRequests(app.tileServer).length, n, `${n} search request(s)`);
}

const waitResults = (page, n) => page.waitForFunction((k) => !document.getElementById('search-results').hidden
  && document.querySelectorAll('#search-results .search-result').length === k, n);

// Types a text into the box and waits for the answer to it: focus shows the last list at
// once, and a search still pending would open the list again after the test acts on it.
async function searchFor(app, text, rows) {
  const sent = searchRequests(app.tileServer).length;
  await app.page.fill('#search-input', text);
  await waitRequests(app, sent + 1);
  await waitResults(app.page, rows);
}

test('two characters send nothing; the third sends one request 400 ms after the last keystroke', async (t) => {
  const app = await start(t, { clock: { time: '2024-05-01T10:00:00+03:00' } });
  const { page, tileServer } = app;
  fakeNominatim(tileServer, { Моск: [MOSCOW] });
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));

  await page.click('#search-input');
  await page.keyboard.type('Мо');
  await page.clock.runFor(2000);
  await new Promise((r) => setTimeout(r, 300)); // a request sent would have arrived by now
  assert.equal(searchRequests(tileServer).length, 0);
  assert.equal((await resultsView(page)).shown, false);
  assert.equal(await page.isVisible('#search-clear'), true, 'the clear mark shows while there is text');

  await page.keyboard.type('ск');
  await page.clock.runFor(399);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(searchRequests(tileServer).length, 0, 'nothing before 400 ms');
  await page.clock.runFor(1);
  await waitRequests(app, 1);
  const [rec] = searchRequests(tileServer);
  assert.equal(rec.url, `/${NOMINATIM_HOST}/search?q=${encodeURIComponent('Моск')}&format=json&limit=5&accept-language=ru`);
  await waitResults(page, 1);
  await page.clock.runFor(5000);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(searchRequests(tileServer).length, 1, 'exactly one request');
});

test('result rows: server order, names with markup stay text, each button does only its own action', async (t) => {
  const app = await start(t);
  const { page, tileServer } = app;
  fakeNominatim(tileServer, { 'ресторан': [TRICKY, MOSCOW, TULA] });
  await page.fill('#search-input', 'ресторан');
  await waitResults(page, 3);
  const view = await resultsView(page);
  assert.deepEqual(view.rows.map((r) => [r.name, r.place]), [
    [`<img src=x onerror="window.__pwned=1">O'Brien's <b>Pub</b>`, 'Невский проспект, Санкт-Петербург'],
    ['Москва', 'Центральный федеральный округ, Россия'],
    ['Тула', 'городской округ Тула, Тульская область'],
  ]);
  assert.deepEqual(view.rows[0].buttons, [['A', 'Маршрут отсюда'], ['B', 'Маршрут сюда'], ['+', 'Добавить точку']]);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#search-results img, #search-results b').length), 0);
  const name = view.rows[0].name;

  await t.test('"+" adds a waypoint with the whole name, without flying there', async () => {
    const before = await page.evaluate(() => window.__search.store.map.getCenter());
    await page.locator('.search-result').nth(0).locator('button[title="Добавить точку"]').click();
    const wps = await page.evaluate(() => window.__search.store.waypoints.map((w) => [w.name, w.lat, w.lng]));
    assert.deepEqual(wps, [[name, 59.9386, 30.3141]]);
    assert.deepEqual(await toastsShown(page), ['Точка добавлена: ' + name]);
    assert.equal((await resultsView(page)).shown, false);
    assert.deepEqual(await page.evaluate(() => window.__search.store.map.getCenter()), before);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.search-marker').length), 0);
  });

  await t.test('a click on the row flies there at zoom 15 and marks it with its popup', async () => {
    await page.fill('#search-input', '');
    await searchFor(app, 'ресторан', 3);
    await page.locator('.search-result').nth(0).click();
    await page.waitForFunction(() => {
      const map = window.__search.store.map;
      const c = map.getCenter();
      return map.getZoom() === 15 && Math.abs(c.lat - 59.9386) < 1e-4 && Math.abs(c.lng - 30.3141) < 1e-4;
    }, null, { timeout: 10000 });
    const marker = await page.evaluate(() => ({
      count: document.querySelectorAll('.search-marker').length,
      popup: document.querySelector('.search-popup')?.innerText,
      bold: document.querySelector('.search-popup b')?.textContent,
      box: document.querySelector('.search-marker').getBoundingClientRect().width,
    }));
    assert.deepEqual(marker, { count: 1, popup: name + '\n59.93860, 30.31410', bold: name, box: 14 });
    assert.deepEqual(await toastsShown(page), ['✓ ' + name]);
    assert.equal((await resultsView(page)).shown, false);
    assert.equal(await page.inputValue('#search-input'), 'ресторан', 'the text stays in the box');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  });

  await t.test('going to another result replaces the marker', async () => {
    await searchFor(app, 'ресторан ', 3);
    await page.locator('.search-result').nth(2).click();
    assert.equal(await page.evaluate(() => document.querySelectorAll('.search-marker').length), 1);
    // The old popup fades out before it leaves the page.
    await page.waitForFunction(() => [...document.querySelectorAll('.search-popup b')].map((b) => b.textContent).join() === 'Тула');
  });

  await t.test('"A" makes the result an end of the road route and nothing else', async () => {
    await searchFor(app, 'ресторан', 3);
    await toastsShown(page);
    await page.locator('.search-result').nth(1).locator('button[title="Маршрут отсюда"]').click();
    assert.equal(await page.inputValue('#route-from-input'), 'Москва');
    assert.equal(await page.evaluate(() => document.getElementById('modal-routing').classList.contains('open')), true);
    assert.deepEqual(await toastsShown(page), ['Точка A задана: Москва']);
    assert.equal(await page.evaluate(() => document.querySelector('.search-popup b').textContent), 'Тула', 'no flight to the result');
    assert.equal((await resultsView(page)).shown, false);
  });
  assert.deepEqual(app.errors, []);
});

test('a result chosen while a newer text waits for its 400 ms calls that search off', async (t) => {
  const app = await start(t, { clock: { time: '2024-05-01T10:00:00+03:00' } });
  const { page, tileServer } = app;
  fakeNominatim(tileServer, { 'ресторан': [TRICKY, MOSCOW, TULA] });
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  await page.click('#search-input');
  await page.keyboard.type('ресторан');
  await page.clock.runFor(400);
  await waitRequests(app, 1);
  await waitResults(page, 3);
  await page.keyboard.type(' у');
  await page.locator('.search-result').nth(1).click();
  // The typed text's timer has run out by now: it would have opened the list with "Поиск...".
  await page.clock.runFor(1000);
  assert.equal((await resultsView(page)).shown, false);
  assert.equal(await page.evaluate(() => document.getElementById('search-results').textContent.includes('Поиск')), false);
  assert.deepEqual(app.errors, []);
});

test('Escape in the box clears the search, leaves the box and reaches no shortcut', async (t) => {
  const { page, tileServer, errors } = await start(t);
  fakeNominatim(tileServer, { Тула: [TULA] });
  await page.keyboard.press('m'); // ruler mode: a global Escape would end it
  await page.evaluate(() => window.__search.frame.openModal('modal-routing'));
  await page.fill('#search-input', 'Тула');
  await waitResults(page, 1);
  await page.locator('.search-result').nth(0).click();
  await page.focus('#search-input');
  await page.keyboard.press('Escape');
  const after = await page.evaluate(() => ({
    text: document.getElementById('search-input').value,
    focused: document.activeElement === document.getElementById('search-input'),
    markers: document.querySelectorAll('.search-marker').length,
    mode: window.__search.store.currentMode,
    routingOpen: document.getElementById('modal-routing').classList.contains('open'),
    clearShown: !document.getElementById('search-clear').hidden,
  }));
  assert.deepEqual(after, { text: '', focused: false, markers: 0, mode: 'ruler', routingOpen: true, clearShown: false });
  assert.equal((await resultsView(page)).shown, false);
  assert.deepEqual(errors, []);
});

test('an answer to an older text that arrives after the newer one is dropped', async (t) => {
  const app = await start(t);
  const { page, tileServer } = app;
  const older = answerGate(page, tileServer);
  fakeNominatim(tileServer, { Моск: [TULA], Москва: [MOSCOW] }, { hold: { Моск: older } });
  await page.click('#search-input');
  await page.keyboard.type('Моск');
  await waitRequests(app, 1);
  await page.keyboard.type('ва');
  await waitRequests(app, 2);
  await waitResults(page, 1);
  await older.release();
  assert.deepEqual((await resultsView(page)).rows.map((r) => r.name), ['Москва']);

  await t.test('an answer that arrives after the box was cleared shows nothing', async () => {
    await page.fill('#search-input', 'Моск');
    await waitRequests(app, 3);
    await page.click('#search-clear');
    await older.release();
    assert.equal((await resultsView(page)).shown, false);
  });
});

test('a press outside puts the list away; back in the box it shows again', async (t) => {
  const { page, tileServer } = await start(t);
  fakeNominatim(tileServer, { Тула: [TULA] });
  await page.fill('#search-input', 'Тула');
  await waitResults(page, 1);
  await page.mouse.click(400, 400); // on the map
  assert.equal((await resultsView(page)).shown, false);
  await page.click('#search-input');
  assert.deepEqual((await resultsView(page)).rows.map((r) => r.name), ['Тула']);
  assert.equal((await resultsView(page)).shown, true);
  assert.equal(searchRequests(tileServer).length, 1, 'no new request');
});

test('answers without places and failed requests', async (t) => {
  const app = await start(t);
  const { page, tileServer } = app;
  const cases = [
    ['an empty list', () => fakeNominatim(tileServer, {}), 'Ничего не найдено', false],
    ['HTTP 503 with a page', () => fakeNominatim(tileServer, {}, { status: 503 }), 'Ошибка поиска', true],
    ['a text that is not JSON', () => tileServer.answer(`/${NOMINATIM_HOST}/search`, { body: 'not json' }), 'Ошибка поиска', true],
    ['an object instead of a list', () => tileServer.answer(`/${NOMINATIM_HOST}/search`, { body: { error: 'Bad' } }), 'Ошибка поиска', true],
  ];
  for (const [what, setUp, message, red] of cases) {
    await t.test(what, async () => {
      const remove = setUp();
      await page.fill('#search-input', '');
      await page.fill('#search-input', 'Нигде ' + what);
      await page.waitForFunction((m) => document.querySelector('#search-results .search-msg')?.textContent === m, message);
      const view = await resultsView(page);
      assert.equal(view.shown, true);
      assert.equal(view.messageColor === 'rgb(224, 112, 112)', red, view.messageColor);
      remove();
    });
  }
});

test('an empty Nominatim host switches the search off with a message and sends nothing', async (t) => {
  const app = await start(t, { config: { nominatim: '' } });
  const { page, tileServer } = app;
  await page.fill('#search-input', 'Москва');
  await page.waitForFunction(() => document.querySelector('#search-results .search-msg')?.textContent.startsWith('Поиск отключён'));
  assert.deepEqual(searchRequests(tileServer), []);
  assert.deepEqual(tileServer.requests.filter((r) => /search/.test(r.path)), []);
  assert.deepEqual(app.externalRequests, []);
});
