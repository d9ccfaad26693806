// The dialog "Race Report": a timestamped track, a route, the start rule and the КП radius;
// "Сформировать" makes the report and shows it, or says in a toast why it cannot.
import { store } from '../store.js';
import { byId, h } from '../frame/dom.js';
import { openModal, closeModal, onModalOpen } from '../frame/modals.js';
import { showToast } from '../frame/toast.js';
import { trackLen } from '../core/geo.js';
import { buildRaceReport, trackHasTime, readRadius, readClockField, DEFAULT_CP_RADIUS } from './analysis.js';
import { rr } from './state.js';
import { rrRender } from './panel.js';
import { rrShowRace } from './race-view.js';

const DIALOG_ID = 'modal-race-report';

const option = (value, text) => h('option', { value }, text);

function fillLists() {
  const tracks = store.tracks.filter(trackHasTime);
  byId('rr-select-track').replaceChildren(...(tracks.length
    ? tracks.map((t) => option(String(t.id), `${t.name} (${trackLen(t).toFixed(1)} км)`))
    : [option('', 'Нет треков с таймштампами')]));
  byId('rr-select-route').replaceChildren(...(store.routes.length
    ? store.routes.map((r) => option(String(r.id), `${r.name} (${r.points.length} КП)`))
    : [option('', 'Нет маршрутов')]));
  byId('rr-select-track').selectedIndex = 0;
  byId('rr-select-route').selectedIndex = 0;
  byId('rr-cp-radius').value = String(DEFAULT_CP_RADIUS);
}

function clockField(id, max, value) {
  return h('input', { type: 'number', id, className: 'rr-clock', min: '0', max: String(max), value: String(value) });
}

function startChoice(value, text, ...extra) {
  const radio = h('input', { type: 'radio', name: 'rr-start-mode', value, id: 'rr-start-' + value + '-radio' });
  if (value === 'auto') radio.checked = true;
  return h('label', { className: 'rr-start-choice' }, radio, ' ', text, ...extra);
}

function buildDialog(body) {
  const row = (label, forId, control) => h('div', { className: 'form-row' }, h('label', { for: forId }, label), h('div', { className: 'form-control' }, control));
  const generate = h('button', { id: 'rr-generate-btn', className: 'btn-primary' }, 'Сформировать');
  const cancel = h('button', { id: 'rr-cancel-btn', className: 'btn-secondary' }, 'Отмена');
  generate.addEventListener('click', () => rrGenerate());
  cancel.addEventListener('click', () => closeModal(DIALOG_ID));
  body.replaceChildren(
    row('Трек', 'rr-select-track', h('select', { id: 'rr-select-track' })),
    row('Маршрут', 'rr-select-route', h('select', { id: 'rr-select-route' })),
    h('div', { className: 'form-row rr-start-row' },
      h('label', {}, 'Время старта'),
      h('div', { className: 'form-control rr-start-choices' },
        startChoice('auto', 'Авто (по первому КП)'),
        startChoice('manual', 'Ручное:', ' ', h('span', { className: 'rr-clock-group' },
          clockField('rr-start-h', 23, 10), ':', clockField('rr-start-m', 59, 0), ':', clockField('rr-start-s', 59, 0))),
        startChoice('track', 'По треку (от начала до конца)'))),
    row('Радиус взятия КП (м)', 'rr-cp-radius', h('input', { type: 'number', id: 'rr-cp-radius', min: '10', max: '1000', value: String(DEFAULT_CP_RADIUS) })),
    h('div', { className: 'trk-btn-row rr-dialog-buttons' }, cancel, generate));
}

/** Fills and opens the dialog. */
export function rrOpenDialog() {
  openModal(DIALOG_ID);
}

const byIdIn = (list, value) => list.find((x) => String(x.id) === value && value !== '') || null;

/**
 * Makes the report from the dialog's choices and shows the race; a refusal is a toast and
 * the dialog stays.
 */
export function rrGenerate() {
  const track = byIdIn(store.tracks, byId('rr-select-track').value);
  const route = byIdIn(store.routes, byId('rr-select-route').value);
  const mode = document.querySelector('input[name="rr-start-mode"]:checked')?.value || 'auto';
  const rule = {
    mode,
    h: readClockField(byId('rr-start-h').value),
    m: readClockField(byId('rr-start-m').value),
    s: readClockField(byId('rr-start-s').value),
  };
  const { report, refusal } = buildRaceReport(track, route, readRadius(byId('rr-cp-radius').value), rule);
  if (refusal) {
    showToast(refusal);
    return;
  }
  rr.data = report;
  closeModal(DIALOG_ID);
  rrRender();
  rrShowRace();
}

export function initRaceReportDialog() {
  const body = byId('modal-race-report-body');
  if (!body) return;
  buildDialog(body);
  onModalOpen(DIALOG_ID, fillLists);
}
