// Files dropped on the map: a dashed outline while they are dragged over it, then each file
// goes to the loader of its extension. Files are read independently; each is loaded as soon
// as its text has arrived. What was refused is told once, after all loads, in one toast:
// a toast per refusal would be replaced by the next file's toast before anyone could read it.
import { showToast } from '../frame/toast.js';
import { loadGPXFile, loadWPT, loadPLT, loadRTE } from './loaders.js';
import { readFileAsText } from './file-text.js';
import { fileExtension } from './file-paths.js';
import { openPackageFile, openPackagePath } from '../layers/package-layers.js';
import { PACKAGE_EXTENSIONS } from '../layers/package-read.js';

const LOADERS = Object.freeze({ gpx: loadGPXFile, wpt: loadWPT, plt: loadPLT, rte: loadRTE });
const DRAG_CLASS = 'file-drag-over';

// While files are dragged, Chromium announces them as "Files"; WebKitGTK announces files from
// the desktop as a URI list until the drop itself, which then carries "Files".
const mayCarryFiles = (e) => {
  const types = e.dataTransfer ? [...(e.dataTransfer.types || [])] : [];
  return types.includes('Files') || types.includes('text/uri-list');
};
const droppedFiles = (e) => (e.dataTransfer && e.dataTransfer.files ? [...e.dataTransfer.files] : []);
// Tile packages dropped in the host come by path (the host reads them in place): [{ name, path }].
const hostPackagePaths = (e) => (Array.isArray(e.kestrunePaths) ? e.kestrunePaths : []);
// Files that the host would not read (too large, not a regular file, unreadable): { name, reason }.
const hostRefusals = (e) => (Array.isArray(e.kestruneRefused) ? e.kestruneRefused : []);

// The extensions that a drop loads (the host refuses others before reading them, too).
const isDroppableExtension = (ext) => Object.prototype.hasOwnProperty.call(LOADERS, ext) || PACKAGE_EXTENSIONS.includes(ext);

/**
 * Hands one dropped file to its loader. Resolves to null when it was loaded, or to a refusal
 * { name, reason, error } when its kind is not one we read (then it is not read at all: it
 * may be large and is not text) or it could not be read.
 */
function loadDroppedFile(file) {
  const ext = fileExtension(file.name);
  if (!isDroppableExtension(ext)) {
    return Promise.resolve({ name: file.name, reason: 'Формат не поддерживается: .' + ext, error: false });
  }
  // A package opens as a map layer and tells its own refusal.
  if (PACKAGE_EXTENSIONS.includes(ext)) return openPackageFile(file).then(() => null);
  return readFileAsText(file).then(
    (text) => {
      LOADERS[ext](text, file.name);
      return null;
    },
    (e) => {
      console.warn('Брошенный файл не прочитан:', e);
      return { name: file.name, reason: 'Не удалось прочитать файл', error: true };
    },
  );
}

/**
 * The one toast about refused files: for one file its reason and name, for several each
 * name with its reason. An unreadable file makes it an error toast.
 */
function refusalSummary(refused) {
  const mark = refused.some((r) => r.error) ? '❌ ' : '';
  if (refused.length === 1) return `${mark}${refused[0].reason} — ${refused[0].name}`;
  const lower = (text) => text.charAt(0).toLowerCase() + text.slice(1);
  return `${mark}Не загружены: ` + refused.map((r) => `${r.name} (${lower(r.reason)})`).join('; ');
}

/** Loads the dropped files; once all are done, tells in one toast what was refused. */
async function loadDroppedFiles(files, refusedBefore = []) {
  const results = await Promise.all(files.map((file) => loadDroppedFile(file).catch((err) => {
    console.error('Загрузка брошенного файла не удалась:', err);
    return { name: file.name, reason: 'Не удалось загрузить файл', error: true };
  })));
  const refused = [...refusedBefore, ...results.filter(Boolean)];
  if (refused.length) showToast(refusalSummary(refused));
  return refused;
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
    if (loadHandedFiles(droppedFiles(e), hostRefusals(e), hostPackagePaths(e))) e.preventDefault();
  });
  // Files given to the program to open, handed over by the host once start-up is done; they
  // load as a drop of them would.
  window.addEventListener('kestrune-open-files', (e) => {
    const { files, refused, packages } = e.detail || {};
    loadHandedFiles(Array.isArray(files) ? files : [], Array.isArray(refused) ? refused : [], Array.isArray(packages) ? packages : []);
  });
}

// Loads files (File objects), tile packages by path, and tells the host's refusals with the
// rest; false when there was nothing to load.
function loadHandedFiles(files, hostRefused, packagePaths) {
  const refused = hostRefused.map((r) => ({ name: String(r.name), reason: String(r.reason), error: true }));
  if (!files.length && !refused.length && !packagePaths.length) return false;
  for (const p of packagePaths) openPackagePath(String(p.path));
  if (files.length || refused.length) loadDroppedFiles(files, refused);
  return true;
}
