// The remembered map view under "qvl-map-view": applied once at start-up (it wins
// over the view of the restored state) and stored after every end of a move or zoom.

export const MAP_VIEW_KEY = 'qvl-map-view';

// A stored view record, or null when the text is not a readable one.
export function parseMapView(text) {
  if (typeof text !== 'string' || !text) return null;
  let v;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!v || typeof v !== 'object') return null;
  const { lat, lng, zoom } = v;
  if (![lat, lng, zoom].every((n) => typeof n === 'number' && Number.isFinite(n))) return null;
  if (lat < -90 || lat > 90 || zoom < 0) return null;
  return { lat, lng, zoom: Math.round(zoom) };
}

export function applyStoredMapView(map, storage = globalThis.localStorage) {
  let text = null;
  try {
    text = storage.getItem(MAP_VIEW_KEY);
  } catch (e) {
    console.warn('Map view not read:', e);
  }
  const view = parseMapView(text);
  // No animation: the view is where the page starts, and a zoom animation still running
  // drops the next view change asked for (a first fit to devices, for one).
  if (view) map.setView([view.lat, view.lng], view.zoom, { animate: false });
  return view;
}

export function rememberMapView(map, storage = globalThis.localStorage) {
  map.on('moveend', () => {
    const c = map.getCenter();
    try {
      storage.setItem(MAP_VIEW_KEY, JSON.stringify({ lat: c.lat, lng: c.lng, zoom: Math.round(map.getZoom()) }));
    } catch (e) {
      console.warn('Map view not stored:', e);
    }
  });
}
