// The race report: the dialog behind the tracks window's "Race Report" button, the panel
// below the map and the named action that opens the dialog.
import { setAction } from '../frame/actions.js';
import { initRaceReportDialog, rrOpenDialog } from './dialog.js';

export { rrOpenDialog, rrGenerate } from './dialog.js';
export { rrRender, rrSwitchTab, rrClose, rrRenderSegments, rrInitResize } from './panel.js';
export { rrRenderCharts } from './charts.js';
export { rrRenderTimeline } from './timeline.js';
export { rrRenderMapOverlays, rrShowCursor, rrClearOverlays, rrZoomSegment } from './overlays.js';
export { rrExportHTML } from './export.js';
export { rr } from './state.js';

export function initRaceReport() {
  initRaceReportDialog();
  setAction('rrOpenDialog', rrOpenDialog);
}
