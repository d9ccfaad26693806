// Files dropped on the map: a dashed outline while they are dragged over it, then each file
// goes to the loader of its extension. Files are read independently; each is loaded as soon
// as its text has arrived.
import { showToast } from '../frame/toast.js';
import { loadGPXFile, loadWPT, loadPLT, loadRTE } from './loaders.js';
import { readFileText } from './open-save.js';
import { fileExtension } from './file-paths.js';

const LOADERS = Object.freeze({ gpx: loadGPXFile, wpt: loadWPT, plt: loadPLT, rte: loadRTE });
const DRAG_CLASS = 'file-drag-over';

// While files are dragged, Chromium announces them as "Files"; WebKitGTK announces files from
// the desktop as a URI list until the drop itself, which then carries "Files".
const mayCarryFiles = (e) => {
  const types = e.dataTransfer ? [...(e.dataTransfer.types || [])] : [];
  return types.includes('Files') || types.includes('text/uri-list');
};
const droppedFiles = (e) => (e.dataTransfer && e.dataTransfer.files ? [...e.dataTransfer.files] : []);

/** Hands one dropped file to its loader, or refuses its kind. */
export function loadDroppedFile(file) {
  const ext = fileExtension(file.name);
  const loader = Object.prototype.hasOwnProperty.call(LOADERS, ext) ? LOADERS[ext] : null;
  // A file of another kind is refused without reading it: it may be large and is not text.
  if (!loader) {
    showToast('Формат не поддерживается: .' + ext);
    return Promise.resolve();
  }
  return readFileText(file).then(
    (text) => {
      loader(text, file.name);
    },
    (e) => {
      console.warn('Брошенный файл не прочитан:', e);
      showToast('❌ Не удалось прочитать файл ' + file.name);
    },
  );
}

export function initFileDrop(map) {
  const el = map.getContainer();
  // A file let go beside the map (on the toolbar, a window) would make the browser open it in
  // place of the page; there it is simply ignored.
  for (const type of ['dragover', 'drop']) {
    document.addEventListener(type, (e) => {
      if (!mayCarryFiles(e) || el.contains(e.target)) return;
      e.preventDefault();
      if (type === 'dragover') e.dataTransfer.dropEffect = 'none';
    });
  }
  el.addEventListener('dragover', (e) => {
    if (!mayCarryFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
    el.classList.add(DRAG_CLASS);
  });
  el.addEventListener('dragleave', (e) => {
    // Moving over the map's own children fires dragleave too; only leaving the map counts.
    if (e.relatedTarget && el.contains(e.relatedTarget)) return;
    el.classList.remove(DRAG_CLASS);
  });
  el.addEventListener('drop', (e) => {
    el.classList.remove(DRAG_CLASS);
    const files = droppedFiles(e);
    if (!files.length) return;
    e.preventDefault();
    for (const file of files) {
      loadDroppedFile(file).catch((err) => console.error('Загрузка брошенного файла не удалась:', err));
    }
  });
}
