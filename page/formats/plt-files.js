// Several tracks saved as OziExplorer track files: one file a track, as OziExplorer keeps
// them. A file holds one track header; GPSBabel and other readers take a second one further
// down for a point, and the tracks after the first lose their names.
//
// With the host: one save dialog, offering the first track's file; the others are written
// beside the chosen one under their own tracks' names, never over a file that is there.
// In the browser: one download a track. Each file in the encoding the settings choose.
import { showToast } from '../frame/toast.js';
import { saveDialog, exists } from '../host/runtime.js';
import { writePlt } from './ozi.js';
import { exportFileName, distinctPaths } from './names.js';
import { saveDialogOptions, splitPath } from './file-paths.js';
import { hostFilesAvailable, rememberedFolders, rememberSaveFolder } from './open-save.js';
import { writeOziFile, downloadOziFallback } from './ozi-download.js';

/** The files of the tracks, [{ name, text }]: each named after its track, no name twice. */
export function pltFiles(tracks) {
  const names = distinctPaths(tracks.map((t) => exportFileName(t.name || 'track', 'plt')));
  return tracks.map((track, i) => ({ name: names[i], text: writePlt(track) }));
}

const reasonOf = (e) => String((e && typeof e === 'object' && 'message' in e ? e.message : e) ?? '').trim() || 'неизвестная ошибка';

function failed(what, e) {
  console.warn(`${what}:`, e);
  showToast(`❌ ${what} (${reasonOf(e)})`, 'error');
}

const savedToast = (names) => showToast(`✓ Сохранено файлов: ${names.length} (${names.join(', ')})`);

/**
 * A name for a file beside the chosen one: the file's own, or with " (2)", " (3)"... when a
 * file of that name is in the folder or was written now (told apart without regard to case,
 * as the file systems of memory cards do).
 */
async function freeName(prefix, name, written) {
  const taken = new Set(written.map((n) => n.toLowerCase()));
  const tried = [];
  let candidate = name;
  while (taken.has(candidate.toLowerCase()) || (await exists(prefix + candidate))) {
    tried.push(candidate);
    candidate = distinctPaths([...tried, name]).at(-1);
  }
  return candidate;
}

async function saveBesideChosen(files) {
  let path;
  try {
    path = await saveDialog(saveDialogOptions(files[0].name, rememberedFolders().lastSaveDir));
  } catch (e) {
    failed('Не удалось открыть окно сохранения', e);
    return;
  }
  if (!path) return;
  rememberSaveFolder(path);
  const { folder, name } = splitPath(path);
  // The others go into the chosen folder, written with the separator the chosen path has.
  const prefix = folder === '' ? '' : path.slice(0, folder.length + 1);
  const written = [];
  let current = name;
  try {
    await writeOziFile(path, files[0].text);
    written.push(name);
    for (const file of files.slice(1)) {
      current = file.name;
      current = await freeName(prefix, file.name, written);
      await writeOziFile(prefix + current, file.text);
      written.push(current);
    }
  } catch (e) {
    failed(`Не удалось сохранить файл: ${current}; сохранено файлов: ${written.length} из ${files.length}`, e);
    return;
  }
  savedToast(written);
}

/** Saves the files of several tracks; resolves when done, cancelled or failed, never rejects. */
export async function saveTrackFiles(tracks, mimeType) {
  const files = pltFiles(tracks);
  if (hostFilesAvailable()) {
    await saveBesideChosen(files);
    return;
  }
  for (const file of files) downloadOziFallback(file.name, mimeType, file.text);
  savedToast(files.map((f) => f.name));
}
