// A generated race for the report tests: a route of 8 КП and a timestamped track driving
// it, standing twice (3 min before КП3, 90 s after КП6) and passing КП5 2 km off; names
// and labels carry markup, which must stay text.
export const TRACK_NAME = '<b>Гонка</b> 1/2 & "ночь"';
export const ROUTE_NAME = '<i>Маршрут</i> <img src=x>';
export const LABELS = ['Старт', 'КП<2>', '<script>x</script>', 'КП4', 'КП5', 'КП6', 'КП7', 'Финиш'];

// Runs in the page: adds the track and the route through the page's own operations.
export function addRace(page) {
  return page.evaluate(([trackName, routeName, labels]) => {
    const { tracks, routes, bus } = window.__rr;
    const t0 = Date.UTC(2024, 4, 1, 7, 0, 0);
    const pts = [];
    const data = [];
    let sec = 0;
    const cps = [];
    // eight КП 1.1 km apart northwards; the track drives at 36 km/h, then 54 km/h on the last legs
    for (let c = 0; c < 8; c++) cps.push({ lat: 55.70 + c * 0.01, lng: 37.50 + (c % 2) * 0.004 });
    const step = (a, b, n, dtSec) => {
      for (let k = 0; k < n; k++) {
        const f = k / n;
        pts.push({ lat: a.lat + (b.lat - a.lat) * f, lng: a.lng + (b.lng - a.lng) * f });
        data.push({ time: new Date(t0 + sec * 1000).toISOString(), ele: 150 + 10 * Math.sin(pts.length / 7) });
        sec += dtSec;
      }
    };
    const stand = (p, seconds) => {
      for (let k = 0; k < 4; k++) {
        pts.push({ lat: p.lat, lng: p.lng });
        data.push({ time: new Date(t0 + sec * 1000).toISOString(), ele: 150 });
        sec += seconds / 4;
      }
    };
    for (let c = 0; c < 7; c++) {
      const a = cps[c];
      const b = cps[c + 1];
      if (c === 1) {
        // half way to КП3: stand for 3 minutes
        const mid = { lat: (a.lat + b.lat) / 2, lng: (a.lng + b.lng) / 2 };
        step(a, mid, 10, 5);
        stand(mid, 180);
        step(mid, b, 10, 5);
      } else if (c === 5) {
        stand(a, 90);
        step(a, b, 20, 5);
      } else {
        step(a, b, 20, c >= 5 ? 3.5 : 5);
      }
    }
    pts.push({ ...cps[7] });
    data.push({ time: new Date(t0 + sec * 1000).toISOString(), ele: 150 });
    // КП5 lies 2 km east of where the track passes
    const routePts = cps.map((p, c) => (c === 4 ? { lat: p.lat, lng: p.lng + 0.03 } : p));
    const tr = tracks.createTrackFromPoints(pts, trackName);
    tr.pointsData = data;
    routes.createRouteFromPoints(routePts, routeName, labels);
    // a track without times is not offered
    tracks.createTrackFromPoints([{ lat: 55.6, lng: 37.4 }, { lat: 55.61, lng: 37.41 }], 'Без времени');
    bus.emit('tracks-changed');
    bus.emit('routes-changed');
    return { trackId: tr.id, points: pts.length };
  }, [TRACK_NAME, ROUTE_NAME, LABELS]);
}
