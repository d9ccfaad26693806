// Buttons shared by the track and route windows.
import { showToast } from './toast.js';
import { runAction, hasAction } from './actions.js';
import { h } from './dom.js';

export function button(id, cls, text, fn, title) {
  const b = h('button', { id, className: cls, title }, text);
  b.addEventListener('click', fn);
  return b;
}

// A file button runs the files feature's named action.
function fileButton(id, text, action) {
  return button(id, 'btn-secondary trk-file-btn', text, () => {
    if (hasAction(action)) runAction(action);
    else showToast('⚠ Работа с файлами пока недоступна');
  });
}

// The footer of a list window: "Сохранить:" and "Загрузить:" with a button per file kind.
// kinds: [{ id, text, action }] for saving, then for loading.
export function fileFooter(saves, loads) {
  const row = (kind) => fileButton(kind.id, kind.text, kind.action);
  return h('div', { className: 'trk-footer' },
    h('span', { className: 'trk-footer-label' }, 'Сохранить:'), ...saves.map(row),
    h('span', { className: 'trk-footer-label' }, 'Загрузить:'), ...loads.map(row));
}
