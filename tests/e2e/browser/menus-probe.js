// The probe page for the ruler, context-menu and player tests: the page's own template
// and style with a bundle whose entry is menus-probe-entry.js (window.__menus holds the
// modules). Served beside the built page as /menus-probe.html. Also helpers to drive
// the map at geographic points and to read the menus and the players.
import { NO_TILES, mapPointer, startProbePage } from './probe-page.js';

// Starts the probe page with the introduction marked done and no tile host (plain
// background, nothing fetched), and waits for the end of the start-up.
export function startMenusProbe(browser, t, options = {}) {
  return startProbePage(browser, t, 'menus', options, { defaults: NO_TILES });
}

// Page coordinates of a geographic point on the map, and a click there.
export const { pagePoint, clickMapAt: clickAt } = mapPointer('__menus');

export const rightClickAt = (page, lat, lng) => clickAt(page, lat, lng, { button: 'right' });

export function setView(page, lat, lng, zoom) {
  return page.evaluate(([la, ln, z]) => window.__menus.store.map.setView([la, ln], z, { animate: false }), [lat, lng, zoom]);
}

// Which menus are open, where, and the menu state.
export function menuView(page) {
  return page.evaluate(() => {
    const s = window.__menus.menus.ctxState();
    const box = (id) => {
      const el = document.getElementById(id);
      if (!el.classList.contains('open')) return null;
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    return {
      open: s.open,
      target: s.ctxTarget ? s.ctxTarget.name : null,
      handled: s.ctxHandledByMarker,
      latlng: s.ctxLatLng,
      boxes: { 'ctx-menu': box('ctx-menu'), 'ctx-menu-track': box('ctx-menu-track'), 'ctx-menu-map': box('ctx-menu-map') },
    };
  });
}

// Adds waypoints through the page's own operation (silent: no toast). Returns their names.
export function addWaypoints(page, points) {
  return page.evaluate((list) => list.map(([lat, lng, name]) =>
    window.__menus.waypoints.addWaypoint({ lat, lng }, name, { silent: true, radius: 100 }).name), points);
}

// A finished track through createTrackFromPoints, with point data when given. Returns its id.
export function addTrack(page, points, { name, data, color, pointSize } = {}) {
  return page.evaluate(([pts, n, d, c, ps]) => {
    const opts = {};
    if (c) opts.color = c;
    if (ps != null) opts.pointSize = ps;
    const t = window.__menus.tracks.createTrackFromPoints(pts.map(([lat, lng]) => ({ lat, lng })), n, opts);
    if (d) t.pointsData = d;
    window.__menus.bus.emit('tracks-changed', { reason: 'test' });
    return t.id;
  }, [points, name || null, data || null, color || null, pointSize ?? null]);
}

export function tracksState(page) {
  return page.evaluate(() => window.__menus.store.tracks.map((t) => ({
    id: t.id, name: t.name, color: t.color, width: t.width, pointSize: t.pointSize,
    points: t.points.map((p) => [p.lat, p.lng]), pointsData: t.pointsData,
  })));
}
