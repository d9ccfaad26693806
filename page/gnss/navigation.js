// Guidance: "Ведём по маршруту" leads through a route's control points in order, "Вести сюда"
// to one waypoint. Each fix updates the distance, bearing and arrival time of the next
// target; entering its radius takes it (a toast and a sound) and the next one comes.
import { store } from '../store.js';
import { showToast } from '../frame/toast.js';
import { readSetting } from '../frame/settings.js';
import { haversine, calcBearing } from './feature-links.js';
import { guidance, routeTargets, hasPosition } from './gnss-core.js';
import { playTakenSound } from './sound.js';

let nav = null; // { name, targets: [{lat, lng, label, radius}], index, taken: [labels] }
let line = null;
const listeners = new Set();

export const navigation = () => nav;
export const onNavigationChange = (fn) => listeners.add(fn);
const changed = (info) => { for (const fn of listeners) fn(info); };

function defaultRadius() {
  try { return readSetting('defaultRadius'); } catch { return 50; }
}

export function guideRoute(route) {
  if (!route || !route.points.length) {
    stopGuidance();
    return;
  }
  nav = { name: route.name, routeId: route.id, targets: routeTargets(route, store.waypoints, defaultRadius(), haversine), index: 0, taken: [] };
  showToast(`🧭 Ведём по маршруту «${route.name}»: ${nav.targets[0].label}`);
  changed(null);
}

export function guideTo(wp) {
  if (!wp) return;
  const radius = Number.isFinite(wp.radius) && wp.radius > 0 ? wp.radius : defaultRadius();
  nav = { name: wp.name, routeId: null, targets: [{ lat: wp.lat, lng: wp.lng, label: wp.name || 'Точка', radius }], index: 0, taken: [] };
  showToast(`🧭 Ведём к «${nav.targets[0].label}»`);
  changed(null);
}

export function stopGuidance() {
  nav = null;
  if (line) line.remove();
  line = null;
  changed(null);
}

function drawLine(map, fix, target, L = globalThis.L) {
  const pts = [[fix.lat, fix.lon], [target.lat, target.lng]];
  if (!line) line = L.polyline(pts, { color: '#1f6feb', weight: 2, dashArray: '6 6', interactive: false }).addTo(map);
  else line.setLatLngs(pts);
}

/** A fix while guiding: the next target's guidance, or the target taken. */
export function guideFix(map, fix) {
  if (!nav || !hasPosition(fix)) return;
  let target = nav.targets[nav.index];
  let info = guidance(fix, target, { haversine, calcBearing });
  while (info.reached) {
    nav.taken.push(target.label);
    playTakenSound();
    nav.index += 1;
    if (nav.index >= nav.targets.length) {
      showToast(nav.targets.length > 1 ? `🏁 ${target.label} взят — маршрут пройден` : `🏁 ${target.label}: вы на месте`);
      const done = nav;
      stopGuidance();
      changed({ done });
      return;
    }
    const next = nav.targets[nav.index];
    showToast(`✅ ${target.label} взят · дальше ${next.label}`);
    target = next;
    info = guidance(fix, target, { haversine, calcBearing });
  }
  drawLine(map, fix, target);
  changed({ target, ...info });
}
