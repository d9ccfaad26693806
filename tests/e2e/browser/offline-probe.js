// The probe page of the offline-map tests and the gestures they share: the page with
// the offline modules on window.__offline, an area dragged on the map, the settings
// window's visible state, and a loopback tile server answered per tile.
import { startProbePage, mapPointer } from './probe-page.js';

export const { pagePoint } = mapPointer('__offline');

// Tiles from the loopback server (OpenStreetMap's host only, unless the test gives more).
export function startOfflineProbe(browser, t, options = {}) {
  return startProbePage(browser, t, 'offline', options);
}

// Presses the mouse at one point, moves to the other in steps and lets go.
export async function dragOnMap(page, [lat1, lng1], [lat2, lng2]) {
  const a = await pagePoint(page, lat1, lng1);
  const b = await pagePoint(page, lat2, lng2);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 3 });
  await page.mouse.move(b.x, b.y, { steps: 3 });
  await page.mouse.up();
}

// Fits the map on an area, starts the selection with D and drags over the whole area.
export async function selectArea(page, { south, west, north, east }) {
  await page.evaluate(([s, w, n, e]) => window.__offline.store.map.fitBounds([[s, w], [n, e]], { animate: false, padding: [40, 40] }), [south, west, north, east]);
  await page.keyboard.press('d');
  await dragOnMap(page, [south, west], [north, east]);
}

export function settingsState(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const area = window.__offline.downloadArea;
    return {
      open: $('modal-download-settings').classList.contains('open'),
      sw: $('dl-sw').textContent,
      ne: $('dl-ne').textContent,
      layer: $('dl-layer-select').value,
      layers: [...$('dl-layer-select').options].map((o) => o.value),
      layer2: [...$('dl-layer2-select').options].map((o) => o.textContent),
      overlays: [...document.querySelectorAll('#dl-overlay-checks .dl-overlay-cb')].map((b) => [b.value, b.checked]),
      zoomMin: $('dl-zoom-min').value,
      zoomMax: $('dl-zoom-max').value,
      format: $('dl-format').value,
      opacityRowHidden: $('dl-layer2-opacity-row').hidden,
      opacityText: $('dl-layer2-opacity-val').textContent,
      tiles: $('dl-est-tiles').textContent,
      size: $('dl-est-size').textContent,
      warn: $('dl-est-warn').hidden ? null : $('dl-est-warn').textContent,
      fileName: $('dl-filename').value,
      rect: !!(area.dlSelectRect && window.__offline.store.map.hasLayer(area.dlSelectRect)),
      bounds: area._dlBounds,
      selecting: area.dlSelectActive,
      cursor: window.__offline.store.map.getContainer().style.cursor,
      dragging: window.__offline.store.map.dragging.enabled(),
    };
  });
}

export async function chooseOption(page, id, value) {
  await page.selectOption(`#${id}`, value);
}
