// The map object: start view, controls, the overlay-tiles level and the status-bar
// updates for pointer position and zoom.
import { store } from '../store.js';
import { showCoords, showZoom } from './statusbar.js';

const START_VIEW = Object.freeze({ lat: 55.75, lng: 37.62, zoom: 10 });
const MAX_ZOOM = 22;

// Under the zoom buttons: the current zoom, following every zoom change.
function zoomDisplay(L) {
  const Control = L.Control.extend({
    options: { position: 'topleft' },
    onAdd(map) {
      const el = L.DomUtil.create('div', 'zoom-display leaflet-bar');
      el.id = 'zoom-display';
      el.title = 'Текущий зум';
      el.textContent = String(map.getZoom());
      L.DomEvent.disableClickPropagation(el);
      map.on('zoomend', () => { el.textContent = String(map.getZoom()); });
      return el;
    },
  });
  return new Control();
}

export function createMap(L = globalThis.L) {
  const map = L.map('map', {
    attributionControl: false,
    zoomControl: true,
    maxZoom: MAX_ZOOM,
    doubleClickZoom: true,
    scrollWheelZoom: true,
    dragging: true,
  }).setView([START_VIEW.lat, START_VIEW.lng], START_VIEW.zoom);
  map.createPane('overlayTiles').style.zIndex = '350';
  zoomDisplay(L).addTo(map);
  L.control.scale({ metric: true, imperial: false, maxWidth: 200, position: 'bottomleft' }).addTo(map);
  map.on('mousemove', (e) => showCoords(e.latlng));
  map.on('zoomend', () => showZoom(map.getZoom()));
  showZoom(map.getZoom());
  store.map = map;
  return map;
}

