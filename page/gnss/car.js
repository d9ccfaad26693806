// The car on the map: an arrow turned along its course, inside its accuracy circle. The
// marker is made once and moved; each fix only sets a position, a radius and a rotation.
const ARROW = '<svg viewBox="0 0 24 24" width="28" height="28"><path d="M12 2 L20 21 L12 16 L4 21 Z" fill="#1f6feb" stroke="#fff" stroke-width="1.6" stroke-linejoin="round"/></svg>';

let marker = null;
let circle = null;
let arrowEl = null;

export function showCar(map, fix, L = globalThis.L) {
  const at = [fix.lat, fix.lon];
  if (!marker) {
    const icon = L.divIcon({ className: 'gnss-car-icon', html: `<div id="gnss-car" class="gnss-car">${ARROW}</div>`, iconSize: [28, 28], iconAnchor: [14, 14] });
    circle = L.circle(at, { radius: 1, interactive: false, className: 'gnss-accuracy', weight: 1, color: '#1f6feb', fillOpacity: 0.12 });
    marker = L.marker(at, { icon, interactive: false, keyboard: false, zIndexOffset: 1000 });
    circle.addTo(map);
    marker.addTo(map);
    arrowEl = marker.getElement()?.querySelector('.gnss-car');
  }
  marker.setLatLng(at);
  const accuracy = Number.isFinite(fix.accuracy) && fix.accuracy > 0 ? fix.accuracy : 0;
  circle.setLatLng(at);
  circle.setRadius(accuracy);
  if (arrowEl) {
    const course = Number.isFinite(fix.course) ? fix.course : 0;
    arrowEl.style.transform = `rotate(${course}deg)`;
    arrowEl.dataset.lat = String(fix.lat);
    arrowEl.dataset.lng = String(fix.lon);
    arrowEl.dataset.course = String(course);
    arrowEl.dataset.accuracy = String(accuracy);
    arrowEl.classList.toggle('gnss-car-stale', false);
  }
}

/** The car stays where it was last seen, greyed: the receiver has no fix now. */
export function markCarStale() {
  if (arrowEl) arrowEl.classList.add('gnss-car-stale');
}

export function hideCar() {
  if (marker) marker.remove();
  if (circle) circle.remove();
  marker = circle = arrowEl = null;
}
