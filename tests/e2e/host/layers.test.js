// Layers in the real host (WebKit): the remote tile catalog fetched from a loopback server
// by the app's own origin (the server answers CORS with "Access-Control-Allow-Origin: *"),
// its overlay drawn over a base layer, and a screenshot of both.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { startHost, repoRoot, untilInPage } from './host-harness.js';
import { makeTilePng } from '../browser/loopback-servers.js';

const BASE_PNG = makeTilePng({ fill: [200, 225, 200], frame: [120, 150, 120] });
const OVERLAY_PNG = makeTilePng({ fill: [230, 40, 40], frame: [40, 40, 230] });
let server; let origin; const asked = [];

before(async () => {
  server = http.createServer((req, res) => {
    asked.push({ url: req.url, origin: req.headers.origin || null });
    const cors = { 'Access-Control-Allow-Origin': '*' };
    if (req.url === '/api/tiles-catalog.json') {
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
      res.end(JSON.stringify({
        base: [{ key: 'loop', label: 'Петля', url: `${origin}/base/{z}/{x}/{y}.png` }],
        overlays: [{ key: 'red', label: 'Красная сетка', url: `${origin}/overlay/{z}/{x}/{y}.png`, opacity: 0.5 }],
      }));
      return;
    }
    res.writeHead(200, { ...cors, 'Content-Type': 'image/png' });
    res.end(req.url.startsWith('/overlay/') ? OVERLAY_PNG : BASE_PNG);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());


test('the catalog comes from the maker site over loopback; its overlay draws over its base layer', async (t) => {
  const host = await startHost({ config: { makerSite: origin, tileHosts: { osm: '' } } });
  t.after(() => host.quit());
  await untilInPage(host, 'return document.documentElement.dataset.startup === "done"', 'start-up');
  // The first-start introduction lies over the map until its button is pressed.
  await untilInPage(host, 'return !!document.getElementById("onboarding-start")', 'the introduction');
  await host.exec('document.getElementById("onboarding-start").click()');
  await untilInPage(host, 'return document.querySelectorAll("#catalog-overlay-layers .overlay-row").length === 1', 'the catalog overlay row');
  const catalogAsk = asked.find((a) => a.url === '/api/tiles-catalog.json');
  assert.equal(catalogAsk.origin, 'kestrune://app', 'asked by the app\'s own origin');
  await host.exec('document.getElementById("btn-map-layer").click()');
  await untilInPage(host, 'return document.getElementById("modal-layers").classList.contains("open")', 'the layer window');
  assert.equal(await host.exec('return document.querySelector("#catalog-base-layers .layer-entry").dataset.layerName'), 'Петля');
  await host.exec('document.querySelector("#catalog-base-layers .layer-entry").click()');
  await host.exec('document.getElementById("btn-map-layer").click()');
  await untilInPage(host, 'return document.getElementById("modal-layers").classList.contains("open")', 'the layer window again');
  await host.exec('document.querySelector("#catalog-overlay-layers .overlay-cb").click()');
  const loaded = (pane) => `return [...document.querySelectorAll('.leaflet-${pane}-pane img.leaflet-tile')].filter((i) => i.complete && i.naturalWidth === 256).length >= 4`;
  await untilInPage(host, loaded('tile'), 'base tiles drawn');
  await untilInPage(host, loaded('overlayTiles'), 'overlay tiles drawn');
  assert.equal(await host.exec('return getComputedStyle(document.querySelector(".leaflet-overlayTiles-pane .leaflet-layer")).opacity'), '0.5');
  assert.ok(asked.some((a) => a.url.startsWith('/base/')) && asked.some((a) => a.url.startsWith('/overlay/')));
  await host.exec('document.getElementById("modal-layers").querySelector(".modal-close").click()');
  await new Promise((r) => setTimeout(r, 800));
  await host.screenshot(path.join(repoRoot, 'build', 'screenshots', 'host-overlay-over-base.png'));
});
