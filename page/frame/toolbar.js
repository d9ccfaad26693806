// Toolbar buttons. Buttons of features that come later open their window (which is
// empty until the feature fills it) or run a named action that the feature provides.
import { byId } from './dom.js';
import { runAction, setDefaultAction } from './actions.js';
import { openModal } from './modals.js';
import { setMode, toggleMode, toggleLock } from './modes.js';
import { showToast } from './toast.js';

const CLICKS = {
  'btn-files': () => openModal('modal-files'),
  'lbl-wpts': () => openModal('modal-wpts'),
  'btn-wpt': () => toggleMode('waypoint'),
  'lbl-tracks': () => openModal('modal-tracks'),
  'btn-trk': () => runAction('startNewTrack'),
  'lbl-routes': () => openModal('modal-routes'),
  'btn-rte': () => runAction('startNewRoute'),
  'btn-lock': () => toggleLock(),
  'btn-hand': () => setMode('hand'),
  'btn-ruler': () => setMode('ruler'),
  'btn-routing': () => openModal('modal-routing'),
  'btn-offline': () => openModal('modal-offline'),
  'btn-sync': () => runAction('openSyncModal'),
  'btn-live': () => runAction('toggleLive'),
  'btn-gnss': () => runAction('toggleGnss'),
  'btn-server': () => showToast('Сервер — в разработке'),
  'btn-clear-all': () => runAction('showClearConfirm'),
  'btn-settings': () => openModal('modal-settings'),
  'btn-about': () => openModal('modal-about'),
  'btn-map-layer': () => runAction('openLayers'),
};

export function initToolbar() {
  setDefaultAction('openLayers', () => openModal('modal-layers'));
  setDefaultAction('openSyncModal', () => openModal('modal-sync'));
  for (const [id, fn] of Object.entries(CLICKS)) {
    const el = byId(id);
    el.addEventListener('click', () => {
      // A focused button would take Space and Enter from the page's shortcuts.
      el.blur();
      fn();
    });
  }
}
