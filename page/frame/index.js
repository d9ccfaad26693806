// The frame's public functions in one place, for the features that plug into it.
export { setMode, toggleMode, toggleLock, onMapClick, onMapDblClick, interceptMapClick, modeNames, btnMap } from './modes.js';
export { openModal, closeModal, closeAllModals, isModalOpen, onModalOpen, setCloseMarkAction, startDrag, switchTab, bindTabs } from './modals.js';
export { showToast } from './toast.js';
export { qvlConfirm, qvlPrompt, qvlConfirmDanger, dialogOk, dialogCancel, hasPendingDialog } from './dialogs.js';
export { setAction, setDefaultAction, runAction, hasAction } from './actions.js';
export { readSetting, collectSettings, applySettings } from './settings.js';
export { showLayerName, statusCoordsText } from './statusbar.js';
export { showShortcutsHelp } from './help.js';
export { showOnboarding } from './onboarding.js';
export { fitAllObjects } from './fit.js';
export { registerStoredPart, partOf, storedParts } from './state/stored-parts.js';
export { MAP_VIEW_KEY } from './mapview.js';
export { loadSqlJs, loadCharts, SQLITE_LOAD_FAILED, CHARTS_LOAD_FAILED } from './libs.js';
