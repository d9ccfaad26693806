// File names that the writers offer or write, and the base names that the readers give to
// what they create. The letters kept are Latin, Cyrillic А to я (U+0410 to U+044F, so not
// Ё or ё), digits, "_" and "-"; every other character (one code point) becomes "_".

const EXPORT_UNSAFE = /[^A-Za-z\u0410-\u044F0-9_-]/gu;
const SYNCED_UNSAFE = /[^A-Za-z\u0410-\u044F0-9_ -]/gu;
const KEPT_GPX_UNSAFE = /[^A-Za-z\u0410-\u044F0-9_. -]/gu;

const textOf = (value) => (value == null ? '' : String(value));

/** File offered for the waypoints of a set: "Мой набор" and "gpx" give "Мой_набор.gpx". */
export function exportFileName(setName, ext) {
  const base = textOf(setName) || 'waypoints';
  return base.replace(EXPORT_UNSAFE, '_') + '.' + ext;
}

/** Base of a file written after a sync pull (spaces kept): name, or the fallback when empty. */
export function syncedFileBase(name, fallback) {
  const base = textOf(name) || fallback;
  return base.replace(SYNCED_UNSAFE, '_');
}

/**
 * Name of a kept GPX file written after a sync pull; it keeps its own extension. A name made
 * of dots only would name the folder itself, so it becomes "imported.gpx" like an empty one.
 */
export function keptGpxFileName(name) {
  const safe = (textOf(name) || 'imported.gpx').replace(KEPT_GPX_UNSAFE, '_');
  return /^\.*$/.test(safe) ? 'imported.gpx' : safe;
}

/**
 * Paths made distinct in list order: a later path equal to an earlier one gets " (2)",
 * " (3)"... before its extension, so two items of the same name both reach the folder.
 */
export function distinctPaths(paths) {
  const used = new Set();
  return paths.map((path) => {
    let candidate = path;
    const slash = path.lastIndexOf('/');
    const dot = path.lastIndexOf('.');
    const cut = dot > slash + 1 ? dot : path.length;
    for (let n = 2; used.has(candidate); n++) candidate = `${path.slice(0, cut)} (${n})${path.slice(cut)}`;
    used.add(candidate);
    return candidate;
  });
}

/** File name without its last extension; the fallback when that leaves nothing. */
export function fileBaseName(fileName, fallback) {
  const name = textOf(fileName);
  const dot = name.lastIndexOf('.');
  const base = dot >= 0 ? name.slice(0, dot) : name;
  return base || fallback;
}
