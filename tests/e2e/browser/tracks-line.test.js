// The track line's shortcuts draw exactly what Leaflet's own polyline draws: its points and
// bounds, the projected rings and the clipped, simplified parts are compared with a plain
// L.polyline over the same points, for a line wholly in view, one running out of view, zoom
// steps and a pan.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startGeoProbe } from './tracks-routes-probe.js';

const browser = useBrowser();

test('a track line projects and clips as a plain polyline does', async (t) => {
  const { page } = await startGeoProbe(browser, t);
  const results = await page.evaluate(async () => {
    const { tracks, store } = window.__geo;
    const map = store.map;
    // A wiggly line of 3,000 points around the start view, with repeats and a one-point pause.
    const pts = Array.from({ length: 3000 }, (_, i) => ({
      lat: 55.75 + Math.sin(i / 50) * 0.05 + (i % 7 === 0 ? 0 : i * 1e-6),
      lng: 37.6 + i * 4e-5 + Math.cos(i / 30) * 0.01,
    }));
    const track = tracks.createTrackFromPoints(pts, 'сравнение', { pointSize: 0 });
    const line = tracks.trackLine(track);
    const plain = L.polyline(track.points, { renderer: line.options.renderer, weight: line.options.weight }).addTo(map);
    const view = (l) => JSON.stringify({
      latlngs: l._latlngs.map((p) => [p.lat, p.lng]),
      bounds: l.getBounds().toBBoxString(),
      rings: l._rings.map((r) => r.map((p) => [p.x, p.y])),
      parts: l._parts.map((r) => r.map((p) => [p.x, p.y])),
      raw: l._rawPxBounds && [l._rawPxBounds.min, l._rawPxBounds.max],
      px: l._pxBounds && [l._pxBounds.min, l._pxBounds.max],
    });
    const out = [];
    // Leaflet redraws in the next frame at the latest.
    const settle = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const check = async (label, move) => {
      move();
      await settle();
      out.push([label, view(line) === view(plain), line._parts.length]);
    };
    await check('fitted', () => map.fitBounds(plain.getBounds(), { animate: false }));
    await check('zoomed in, partly out of view', () => map.setView([55.75, 37.62], 15, { animate: false }));
    await check('panned', () => map.panBy([300, 120], { animate: false }));
    await check('zoomed out', () => map.setView([55.75, 37.62], 9, { animate: false }));
    return out;
  });
  for (const [label, same, parts] of results) assert.ok(same, `${label} (${parts} parts)`);
  // The views really were different: wholly inside once, cut into several parts once.
  assert.ok(results.some(([, , parts]) => parts === 1) && results.some(([, , parts]) => parts > 1), JSON.stringify(results));
});
