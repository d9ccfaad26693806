// Participant monitoring: "📡 Live" switches it on and off; while on, the device list
// is polled and shown as markers and in the "Участники" panel. Nothing is stored.
import { store } from '../store.js';
import { byId } from '../frame/dom.js';
import { setAction } from '../frame/actions.js';
import { showToast } from '../frame/toast.js';
import { config } from '../host/config.js';
import { liveState } from './live-state.js';
import { liveDevicesUrl } from './live-core.js';
import { applyLiveMarkerSize, prepareLiveLayer } from './live-markers.js';
import { buildLivePanel, showLivePanel, resetLivePanelPlace, setLiveDot, setLiveStatus } from './live-panel.js';
import { configurePolling, startPolling, stopPolling } from './live-poll.js';

const SHOW_ALL_PAD = 0.1;
const ZOOM_TO_MIN = 14;
const NOT_CONFIGURED = '⚠ Мониторинг не настроен: не задан адрес сервера мониторинга';

function liveShowAll(map = store.map, L = globalThis.L) {
  if (!liveState.markers.size) return;
  // Leaflet drops a view change asked for while a zoom animation runs: fit once it ends.
  if (map._animatingZoom) {
    map.once('zoomend', () => liveShowAll(map, L));
    return;
  }
  const bounds = L.latLngBounds([...liveState.markers.values()].map((m) => [m.lat, m.lng]));
  map.fitBounds(bounds.pad(SHOW_ALL_PAD));
}

function liveZoomTo(lat, lon, map = store.map) {
  if (!Number.isFinite(lat) || !Number.isFinite(lon)) return;
  map.setView([lat, lon], Math.max(map.getZoom(), ZOOM_TO_MIN), { animate: true });
}

function toggleLive() {
  if (!liveState.isOpen && !liveDevicesUrl(config().monitoringServer)) {
    showToast(NOT_CONFIGURED);
    return;
  }
  liveState.isOpen = !liveState.isOpen;
  showLivePanel(liveState.isOpen);
  if (liveState.isOpen) {
    resetLivePanelPlace();
    setLiveDot('');
    setLiveStatus('');
    configurePolling(liveDevicesUrl(config().monitoringServer), () => liveShowAll());
    startPolling();
    prepareLiveLayer();
  } else {
    stopPolling();
    setLiveDot('off');
  }
}

export function initLive() {
  buildLivePanel({ onClose: toggleLive, onShowAll: () => liveShowAll(), onZoomTo: liveZoomTo });
  setAction('toggleLive', toggleLive);
  for (const id of ['setting-live-marker-size', 'setting-live-label-size']) {
    byId(id)?.addEventListener('input', applyLiveMarkerSize);
  }
}
