// The stored part of the kept GPX files (docs/persistence.md): each file's text with its
// name and import time, written and read back. No DOM.
import {
  DEFAULT_SOURCE, isObject, isText, isString, listOf, textOr, sourceOf, syncedAtOf, readSyncedAt, wrongFields,
} from '../frame/state/state-doc.js';
import { stampPulled } from '../frame/state/sync-entry.js';

const GPX_TYPES = { name: isText, importedAt: isString, source: isText, syncedAt: isString };

// A file needs its text; one without an import time takes the time of the restore.
function checkGpxFiles(value, ctx) {
  const list = [];
  for (const e of listOf(value)) {
    if (!isObject(e) || typeof e.content !== 'string') {
      ctx.skip('gpxFiles');
      continue;
    }
    ctx.repair(wrongFields(e, GPX_TYPES));
    list.push({
      name: textOr(e.name, ''),
      content: e.content,
      importedAt: typeof e.importedAt === 'string' && e.importedAt ? e.importedAt : ctx.now,
      source: textOr(e.source, '') || DEFAULT_SOURCE,
      syncedAt: readSyncedAt(e),
    });
  }
  return list;
}

// "a.gpx" with the mark before the extension, so it stays a GPX file name.
function fileNameWith(name, mark) {
  const n = String(name ?? '');
  const dot = n.lastIndexOf('.');
  return dot > 0 ? n.slice(0, dot) + mark + n.slice(dot) : n + mark;
}

// A file has no id but its name and import time: a copy of ours is named for this device
// either way, and there is no counter. The server's summary names files only when it has some.
const gpxFileSync = {
  kind: 'gpx',
  key: (f) => `g${f.name ?? ''}\u0001${f.importedAt ?? ''}`,
  idOf: () => undefined,
  withId: (f, _id, mark) => ({ ...f, name: fileNameWith(f.name, mark) }),
  renamed: (f) => f,
  stamp: stampPulled,
  tick: { label: '📄 GPX файлы', countId: 'sync-gpx-count', of: (data) => listOf(data.importedGpxFiles).length },
  words: { nouns: ['GPX файл', 'GPX файла', 'GPX файлов'], summary: (n) => (n > 0 ? `${n} GPX` : '') },
};

export const gpxFileRules = {
  key: 'gpxFiles',
  write: (data) => listOf(data.importedGpxFiles).map((f) => ({
    name: f.name, content: f.content, importedAt: f.importedAt, source: sourceOf(f), syncedAt: syncedAtOf(f),
  })),
  check: checkGpxFiles,
  holdsData: (value) => listOf(value).length > 0,
  sync: gpxFileSync,
};
