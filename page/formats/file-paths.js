// Paths, extensions, dialog options and download addresses of the open and save flows. Plain
// values in, plain values out; open-save.js puts them to the host's dialogs and to the browser.

// First folder of an open dialog, inside the working folder, by the first extension asked for.
const OPEN_SUBFOLDERS = Object.freeze({ wpt: 'waypoints', gpx: 'gpx', plt: 'tracks', rte: 'routes' });

// Filter names of the save dialog by the file name's extension.
const SAVE_FILTER_NAMES = Object.freeze({
  gpx: 'GPX files',
  wpt: 'Waypoint files',
  plt: 'Track files',
  rte: 'Route files',
});

const own = (table, key) => (Object.prototype.hasOwnProperty.call(table, key) ? table[key] : null);
const textOf = (value) => (value == null ? '' : String(value));

/**
 * ".gpx, .GPX" -> ["gpx"]: split at commas, trimmed, one leading dot off, lower case, each
 * once (the dialog would list an extension as often as it is given).
 */
export function acceptedExtensions(accept) {
  const extensions = textOf(accept)
    .split(',')
    .map((entry) => entry.trim().replace(/^\./, '').toLowerCase())
    .filter((entry) => entry !== '');
  return [...new Set(extensions)];
}

/**
 * Extension of a file name: the part after its last ".", lower case. A name without a dot
 * gives the whole name, lower case ("README" -> "readme").
 */
export function fileExtension(fileName) {
  const name = textOf(fileName);
  return name.slice(name.lastIndexOf('.') + 1).toLowerCase();
}

/**
 * A chosen path split at its last "/" or "\": { folder, name }. "C:\\gpx\\a.gpx" gives
 * folder "C:\\gpx" and name "a.gpx"; a bare name has folder "".
 */
export function splitPath(path) {
  const text = textOf(path);
  const cut = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  return { folder: cut >= 0 ? text.slice(0, cut) : '', name: text.slice(cut + 1) };
}

/**
 * First folder of an open dialog: the remembered one; else, when the working folder is known,
 * its subfolder for the first extension; else null (the dialog starts where the host puts it).
 */
export function openStartFolder(lastOpenDir, workFolder, extensions) {
  if (textOf(lastOpenDir) !== '') return String(lastOpenDir);
  const sub = own(OPEN_SUBFOLDERS, textOf(extensions && extensions[0]));
  if (textOf(workFolder) === '' || !sub) return null;
  return `${workFolder}/${sub}`;
}

/** Options of the host's open dialog for the accepted text. */
export function openDialogOptions(accept, lastOpenDir, workFolder) {
  const extensions = acceptedExtensions(accept);
  const options = { filters: [{ name: 'Files', extensions }] };
  const start = openStartFolder(lastOpenDir, workFolder, extensions);
  if (start) options.defaultPath = start;
  return options;
}

/** Filter name of the save dialog for an extension ("plt" -> "Track files"). */
export function saveFilterName(extension) {
  return own(SAVE_FILTER_NAMES, textOf(extension)) || 'Files';
}

/** Options of the host's save dialog: remembered folder + "/" + name, one filter. */
export function saveDialogOptions(fileName, lastSaveDir) {
  const name = textOf(fileName);
  const extension = fileExtension(name);
  return {
    defaultPath: textOf(lastSaveDir) !== '' ? `${lastSaveDir}/${name}` : name,
    filters: [{ name: saveFilterName(extension), extensions: [extension] }],
  };
}

/** The data URL of a browser download: the text percent-encoded as a URI component. */
export function downloadDataUrl(mimeType, text) {
  return 'data:' + textOf(mimeType) + ';charset=utf-8,' + encodeURIComponent(textOf(text));
}

/**
 * The data URL of a browser download of bytes (Uint8Array): base64, with no charset, since
 * the bytes are the file as it is to be written.
 */
export function bytesDataUrl(mimeType, bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return 'data:' + textOf(mimeType) + ';base64,' + btoa(binary);
}
