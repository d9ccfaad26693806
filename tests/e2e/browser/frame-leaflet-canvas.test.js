// The canvas renderer internals the page's canvas layers use (page/frame/leaflet-canvas.js)
// exist in the Leaflet the page carries: a renderer on a real map, after one redraw, has
// every field and method by name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { CANVAS_INTERNALS } from '../../../page/frame/leaflet-canvas.js';

const browser = useBrowser();

test('every Leaflet canvas internal the canvas layers use is there', async (t) => {
  const { page } = await browser.startPage(t, { storage: { 'qvl-onboarding-done': '1' } });
  const found = await page.evaluate(async (internals) => {
    const div = document.createElement('div');
    div.style.cssText = 'position:absolute;left:0;top:0;width:200px;height:200px';
    document.body.appendChild(div);
    const map = L.map(div, { zoomControl: false, attributionControl: false }).setView([55.75, 37.62], 10);
    const renderer = L.canvas();
    L.circleMarker([55.75, 37.62], { renderer }).addTo(map);
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const has = {};
    for (const name of internals.fields) has[name] = name in renderer;
    for (const name of internals.methods) has[name] = typeof renderer[name] === 'function';
    map.remove();
    div.remove();
    return has;
  }, CANVAS_INTERNALS);
  const expected = Object.fromEntries([...CANVAS_INTERNALS.fields, ...CANVAS_INTERNALS.methods].map((n) => [n, true]));
  assert.deepEqual(found, expected, 'a renamed or removed Leaflet internal shows as false by its name');
});
