// Offline tile packages in the real host with no network: a package opened through the (canned)
// open dialog is read by the host in place and drawn from kestrune://app/__tiles/, only ids the
// host handed out are served, and the package is opened again after a restart, or listed as
// missing when its file has gone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { startHost, tempHome, repoRoot, waitFor } from './host-harness.js';
import { makeDownloadPackage } from '../browser/packages-fixture.js';

const OFFLINE = { nominatim: '', osrm: '', tileHosts: { osm: '' } };

// Waits until the script gives a true value (a slow machine gets 15 s).
const until = (host, body, what) => waitFor(host, body, Boolean, 15000).catch((e) => { throw new Error(`${what}: ${e.message}`); });

const started = (host) => until(host, 'return document.documentElement.dataset.startup === "done"', 'start-up');
const entries = (host) => host.exec(`return [...document.querySelectorAll('#package-layers-list .layer-entry')]
  .map((e) => [e.querySelector('.layer-text').textContent, e.querySelector('.custom-layer-kind').textContent])`);

// The colour at the middle of every package tile drawn, read back through a canvas.
const TILE_COLOURS = `
  const tiles = [...document.querySelectorAll('.leaflet-tile-pane img.leaflet-tile-loaded')]
    .filter((img) => img.src.startsWith('kestrune://app/__tiles/'));
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 256;
  const ctx = canvas.getContext('2d');
  return tiles.map((img) => { ctx.drawImage(img, 0, 0); return [...ctx.getImageData(128, 128, 1, 1).data.slice(0, 3)]; });`;

test('a package opened through the dialog is drawn with no network, kept across a restart, then missing', async (t) => {
  const home = tempHome();
  const maps = path.join(home, 'Карты');
  mkdirSync(maps, { recursive: true });
  const file = path.join(maps, 'Подмосковье_z10-12.sqlitedb');
  makeDownloadPackage(file, { form: 'locus', lo: 10, hi: 12, lat: 55.75, lon: 37.6, fill: [220, 40, 40] });

  let host = await startHost({ home, config: OFFLINE, dialogs: [file] });
  t.after(() => host.quit());
  await started(host);
  await until(host, 'return !!document.getElementById("onboarding-start")', 'the introduction');
  await host.exec('document.getElementById("onboarding-start").click()');
  await host.exec('document.getElementById("btn-map-layer").click()');
  await host.exec('document.getElementById("cl-open-package").click()');
  await until(host, 'return document.getElementById("current-layer-name").textContent === "📦 Подмосковье_z10-12"', 'the package as base layer');
  assert.deepEqual(await entries(host), [['Подмосковье_z10-12', 'RMaps z10–12']]);
  const colours = await until(host, `const c = (function () { ${TILE_COLOURS} })(); return c.length ? c : null;`, 'package tiles drawn');
  assert.ok(colours.every((c) => c.join() === '220,40,40'), JSON.stringify(colours));
  // The view was moved to the package: it shows a zoom the package holds, around Moscow.
  const view = await host.exec('const b = document.querySelector(".leaflet-tile-pane img.leaflet-tile-loaded").src; return b;');
  assert.match(view, /^kestrune:\/\/app\/__tiles\/[0-9a-f]{32}\/1[0-2]\/\d+\/\d+$/);
  await host.screenshot(path.join(repoRoot, 'build', 'screenshots', 'host-package.png'));

  await t.test('only ids the host handed out are served; a tile it lacks is empty', async () => {
    const id = view.split('/')[4];
    const status = (url) => host.execAsync('return (await fetch(arguments[0])).status', url);
    for (const [url, expected] of [
      [view, 200],
      [`kestrune://app/__tiles/${'0'.repeat(32)}/10/619/320`, 404],
      [`kestrune://app/__tiles/${id}/10/x/320`, 404],
      [`kestrune://app/__tiles/${id}/10/619`, 404],
      [`kestrune://app/__tiles/${id}/3/0/0`, 404],
      // Resolved to kestrune://app/etc/passwd before it reaches the host: no such asset.
      [`kestrune://app/__tiles/${id}/../../etc/passwd`, 'refused'],
    ]) {
      const r = await status(url);
      assert.equal(r.ok ? r.value : 'refused', expected, url);
    }
    const type = await host.execAsync("return (await (await fetch(arguments[0])).blob()).type", view);
    assert.equal(type.value, 'image/png');
  });

  await host.quit();
  host = await startHost({ home, config: OFFLINE });
  await started(host);
  await until(host, `return document.querySelector('#package-layers-list .custom-layer-kind')?.textContent === 'RMaps z10–12'`, 'the package opened again');
  await until(host, 'return document.getElementById("current-layer-name").textContent.includes("Подмосковье_z10-12")', 'the package still the base layer');

  await host.quit();
  rmSync(file);
  host = await startHost({ home, config: OFFLINE });
  await started(host);
  await until(host, `return document.querySelector('#package-layers-list .custom-layer-kind')?.textContent === 'нет файла'`, 'the package listed as missing');
  assert.deepEqual(await entries(host), [['Подмосковье_z10-12', 'нет файла']]);
});
