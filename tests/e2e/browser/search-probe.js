// The probe page of the search and routing tests (entry search-probe-entry.js, modules on
// window.__search) and loopback fakes of Nominatim and OSRM that answer in the shape of
// the public services' documented answers: a JSON list of places with lat, lon (texts) and
// display_name; a route answer with code, routes[0].distance, duration and a GeoJSON line.
import { NO_TILES, mapPointer, startProbePage } from './probe-page.js';
import { requestLog } from './request-log.js';

export const NOMINATIM_HOST = 'nominatim.openstreetmap.org';
export const OSRM_HOST = 'router.project-osrm.org';

export function startSearchProbe(browser, t, options = {}) {
  return startProbePage(browser, t, 'search', options, { defaults: NO_TILES });
}

export const { pagePoint, clickMapAt } = mapPointer('__search');

export const place = (lat, lng, displayName) => ({
  place_id: Math.round(lat * 1000 + lng), licence: 'Data © OpenStreetMap contributors, ODbL 1.0.',
  osm_type: 'node', osm_id: 1, lat: String(lat), lon: String(lng), class: 'place', type: 'city',
  place_rank: 16, importance: 0.7, addresstype: 'city', name: displayName.split(',')[0], display_name: displayName,
  boundingbox: [String(lat - 0.1), String(lat + 0.1), String(lng - 0.1), String(lng + 0.1)],
});

// A straight line of `n` points from a to b as OSRM's GeoJSON geometry.
export function osrmAnswer(a, b, { distance = 12345, duration = 5400, n = 8, code = 'Ok' } = {}) {
  const coordinates = Array.from({ length: n }, (_, i) => [
    a.lng + ((b.lng - a.lng) * i) / (n - 1), a.lat + ((b.lat - a.lat) * i) / (n - 1) + (i % 2 ? 0.002 : 0),
  ]);
  return {
    code,
    routes: [{
      geometry: { type: 'LineString', coordinates },
      legs: [{ steps: [], summary: '', weight: duration, duration, distance }],
      weight_name: 'routability', weight: duration, duration, distance,
    }],
    waypoints: [
      { hint: 'x', distance: 1.2, name: '', location: coordinates[0] },
      { hint: 'y', distance: 0.8, name: '', location: coordinates[n - 1] },
    ],
  };
}

// The places a fake Nominatim knows: query text -> list of places; `hold` maps a query
// text to an answerGate() that holds its answers back (to make an older answer arrive
// after a newer one).
export function fakeNominatim(server, places, { hold = {}, status = 200 } = {}) {
  return server.answer(`/${NOMINATIM_HOST}/search`, async (rec) => {
    await hold[rec.query.q]?.hold(rec);
    if (status !== 200) return { status, body: '<html>busy</html>', headers: { 'content-type': 'text/html' } };
    const list = places[rec.query.q] || [];
    return { body: list.slice(0, Number(rec.query.limit) || 10) };
  });
}

// Answers of the loopback `server` held back until the test lets them go, oldest first: a
// stale answer then comes exactly when the test wants it, whatever the machine's speed. In
// a reply function: `await gate.hold(record)`.
export function answerGate(page, server) {
  const log = requestLog(page);
  const waiting = [];
  const wakers = [];
  return {
    hold: (rec) => new Promise((go) => {
      waiting.push({ rec, go });
      for (const wake of wakers.splice(0)) wake();
    }),
    // Sends the oldest held answer (once its request has come) and waits until the page has it.
    async release() {
      while (!waiting.length) await new Promise((wake) => wakers.push(wake));
      const { rec, go } = waiting.shift();
      go();
      await log.ended(server, rec);
    },
  };
}

// A fake OSRM: reply(a, b, rec) -> answer record (or { status, body }); a, b from the path.
export function fakeOsrm(server, reply) {
  return server.answer(`/${OSRM_HOST}/route/v1/driving/`, async (rec) => {
    const m = /^\/route\/v1\/driving\/([^,]+),([^;]+);([^,]+),(.+)$/.exec(rec.path);
    const a = { lng: Number(m[1]), lat: Number(m[2]) };
    const b = { lng: Number(m[3]), lat: Number(m[4]) };
    const out = await reply(a, b, rec);
    return out && out.status ? out : { body: out };
  });
}

export const searchRequests = (server) => server.requests.filter((r) => r.host === NOMINATIM_HOST && r.path === '/search');
export const routeRequests = (server) => server.requests.filter((r) => r.host === OSRM_HOST);

// The rows of the result list as the user sees them.
export function resultsView(page) {
  return page.evaluate(() => {
    const el = document.getElementById('search-results');
    return {
      shown: !el.hidden && getComputedStyle(el).display !== 'none',
      rows: [...el.querySelectorAll('.search-result')].map((r) => ({
        name: r.querySelector('.search-result-name').textContent,
        place: r.querySelector('.search-result-place')?.textContent ?? '',
        buttons: [...r.querySelectorAll('button')].map((b) => [b.textContent, b.title]),
      })),
      message: el.querySelector('.search-msg')?.textContent ?? null,
      messageColor: el.querySelector('.search-msg') ? getComputedStyle(el.querySelector('.search-msg')).color : null,
    };
  });
}

// The routing window's fields, figures and the state behind them.
export function routingView(page) {
  return page.evaluate(() => {
    const s = window.__search.search.routingState();
    const text = (id) => document.getElementById(id).textContent;
    return {
      from: document.getElementById('route-from-input').value,
      to: document.getElementById('route-to-input').value,
      A: s.A.point, B: s.B.point, pickMode: s.pickMode, routeDrawn: s.routeDrawn,
      infoShown: !document.getElementById('routing-info').hidden,
      distance: text('routing-distance'), duration: text('routing-duration'), speed: text('routing-speed'),
      open: document.getElementById('modal-routing').classList.contains('open'),
      picks: ['route-pick-a', 'route-pick-b'].map((id) => document.getElementById(id).classList.contains('active')),
    };
  });
}

// The road route's lines and end marks on the map.
export function drawnRoute(page) {
  return page.evaluate(() => {
    const map = window.__search.store.map;
    const lines = [];
    map.eachLayer((l) => {
      if (l instanceof L.Polyline && l.options.className === 'road-route') {
        lines.push({
          color: l.options.color, weight: l.options.weight, opacity: l.options.opacity, dash: l.options.dashArray || null,
          interactive: l.options.interactive, points: l.getLatLngs().map((p) => [p.lat, p.lng]),
        });
      }
    });
    const ends = [...document.querySelectorAll('.route-end')].map((e) => e.textContent);
    return { lines, ends };
  });
}
