// The probe page for the track and route tests: the page's own template and style with a
// bundle whose entry is tracks-routes-probe-entry.js (window.__geo holds the modules).
// Served beside the built page as /tracks-routes-probe.html. Also small helpers to drive
// the map: clicks at geographic points and the state of tracks and routes.
import { NO_TILES, mapPointer, probeHtml as buildProbeHtml, startProbePage } from './probe-page.js';

export const probeHtml = () => buildProbeHtml('tracks-routes');

// Starts the probe page with the introduction marked done and no tile host (plain
// background: tracks and routes show clearly on screenshots, nothing is fetched).
export function startGeoProbe(browser, t, options = {}) {
  return startProbePage(browser, t, 'tracks-routes', options, { defaults: NO_TILES });
}

// Page coordinates of a geographic point on the map, and a click there.
export const { pagePoint, clickMapAt: clickAt } = mapPointer('__geo');

export async function dblclickAt(page, lat, lng) {
  const p = await pagePoint(page, lat, lng);
  await page.mouse.dblclick(p.x, p.y);
}

// Plain copies of the tracks (fields only) and the drawing state.
export function trackState(page) {
  return page.evaluate(() => {
    const { store, tracks } = window.__geo;
    return {
      tracks: store.tracks.map((t) => ({
        id: t.id, name: t.name, color: t.color, width: t.width, pointSize: t.pointSize, visible: t.visible,
        isNew: t.isNew, points: t.points, pointsData: t.pointsData,
        hasLine: !!tracks.trackLine(t), lineOnMap: !!tracks.trackLine(t) && store.map.hasLayer(tracks.trackLine(t)),
        markers: tracks.trackHasMarkers(t),
      })),
      drawing: store.currentTrackDraw ? store.currentTrackDraw.id : null,
      selected: store.selectedTrackId,
      mode: store.currentMode,
      counter: store.trackIdCounter,
    };
  });
}

export function routeState(page) {
  return page.evaluate(() => {
    const { store, routes } = window.__geo;
    return {
      routes: store.routes.map((r) => ({
        id: r.id, name: r.name, color: r.color, points: r.points, labels: r.labels, hidden: !!r._hidden,
        hasLine: !!routes.routeLine(r), lineOnMap: !!routes.routeLine(r) && store.map.hasLayer(routes.routeLine(r)),
      })),
      building: store.currentRouteDraw ? store.currentRouteDraw.id : null,
      mode: store.currentMode,
    };
  });
}

export const isShown = (page, sel) => page.evaluate((s) => {
  const el = document.querySelector(s);
  return !!el && !el.closest('[hidden]') && el.getClientRects().length > 0;
}, sel);
