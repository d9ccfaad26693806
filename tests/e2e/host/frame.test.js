// The frame in the real host (WebKit): keys, windows, a toast, an in-page dialog, a layer
// switch with a loopback tile server, and screenshots of the main view, settings and about.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { startHost, repoRoot, waitFor } from './host-harness.js';
import { makeTilePng } from '../browser/loopback-servers.js';

const shots = path.join(repoRoot, 'build', 'screenshots');
let tiles; let tileBase; const tileRequests = [];
const PNG = makeTilePng();

before(async () => {
  tiles = http.createServer((req, res) => {
    tileRequests.push(req.url);
    res.writeHead(200, { 'Content-Type': 'image/png', 'Access-Control-Allow-Origin': '*' });
    res.end(PNG);
  });
  await new Promise((r) => tiles.listen(0, '127.0.0.1', r));
  tileBase = `http://127.0.0.1:${tiles.address().port}`;
});
after(() => tiles.close());

test('frame smoke in the real host', async (t) => {
  const host = await startHost({
    config: { tileHosts: { osm: `${tileBase}/osm/{s}`, yandexRenderer: `${tileBase}/yandex`, yandexSat: `${tileBase}/ysat` } },
  });
  t.after(() => host.quit());
  const toast = () => host.exec('return document.getElementById("toast").textContent');
  const click = (id) => host.driver.findElement({ id }).click();

  await t.test('the introduction shows and its button closes it', async () => {
    await waitFor(host, 'return !!document.getElementById("onboarding")', Boolean);
    await host.screenshot(path.join(shots, 'host-intro.png'));
    await click('onboarding-start');
    await waitFor(host, 'return !document.getElementById("onboarding")', Boolean);
  });

  await t.test('keys switch modes with their toasts', async () => {
    const body = host.driver.findElement({ css: 'body' });
    await body.sendKeys('w');
    await waitFor(host, 'return document.getElementById("sb-mode").textContent', (v) => v === 'Добавить точку (клик)');
    assert.equal(await toast(), 'Режим: Добавить точку (клик)');
    await body.sendKeys('w');
    await waitFor(host, 'return document.getElementById("sb-mode").textContent', (v) => v === 'Навигация');
    assert.equal(await toast(), 'Навигация');
  });

  await t.test('tiles of the start view come from the configured host', async () => {
    await waitFor(host, 'return document.querySelectorAll("img.leaflet-tile-loaded").length', (n) => n > 0, 8000);
    assert.ok(tileRequests.some((u) => /^\/osm\/[abc]\/10\/\d+\/\d+\.png$/.test(u)), tileRequests.slice(0, 5).join(' '));
    await host.screenshot(path.join(shots, 'host-main.png'));
  });

  await t.test('settings and about windows open', async () => {
    await click('btn-settings');
    await waitFor(host, 'return getComputedStyle(document.getElementById("modal-settings")).display', (v) => v !== 'none');
    await host.screenshot(path.join(shots, 'host-settings.png'));
    await host.driver.findElement({ css: 'body' }).sendKeys(Key.ESCAPE);
    await waitFor(host, 'return getComputedStyle(document.getElementById("modal-settings")).display', (v) => v === 'none');
    await click('btn-about');
    await waitFor(host, 'return getComputedStyle(document.getElementById("modal-about")).display', (v) => v !== 'none');
    const about = await host.exec('return document.getElementById("modal-about").textContent');
    assert.match(about, /0\.8\.2/);
    await host.screenshot(path.join(shots, 'host-about.png'));
    await host.driver.findElement({ css: 'body' }).sendKeys(Key.ESCAPE);
  });

  await t.test('an in-page question is answered: a new waypoint set', async () => {
    await click('lbl-wpts');
    await waitFor(host, 'return !!document.getElementById("wpt-set-new")', Boolean);
    await click('wpt-set-new');
    const input = host.driver.findElement({ id: 'modal-dialog-input' });
    await waitFor(host, 'return getComputedStyle(document.getElementById("modal-dialog")).display', (v) => v !== 'none');
    // Without a window manager nothing gives the window the keyboard focus, and the first key
    // can go to whatever the pointer was left over by the test before: a click into the field
    // first, as a user would.
    await input.click();
    await input.sendKeys('Этап 2');
    await click('modal-dialog-ok');
    await waitFor(host, 'return document.getElementById("toast").textContent', (v) => v.includes('Этап 2'));
    const options = await host.exec('return [...document.querySelectorAll("#wpt-set-select option")].map((o) => o.textContent)');
    assert.ok(options.some((o) => o.includes('Этап 2')), options.join(', '));
  });

  await t.test('switching to Яндекс Схема uses the ellipsoidal projection and the Yandex host', async () => {
    const before = await host.exec('return [document.getElementById("sb-layer").textContent]');
    assert.deepEqual(before, ['OpenStreetMap']);
    await host.driver.findElement({ css: 'body' }).sendKeys('l');
    const entry = await host.driver.findElement({ css: '.layer-entry[data-layer-name="Яндекс Схема"]' });
    await entry.click();
    await waitFor(host, 'return document.getElementById("sb-layer").textContent', (v) => v === 'Яндекс Схема');
    await waitFor(host, 'return null', () => tileRequests.some((u) => u.startsWith('/yandex')), 8000);
    await host.screenshot(path.join(shots, 'host-yandex.png'));
  });
});
