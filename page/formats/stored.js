// The kept GPX files' stored part as the page registers it (docs/persistence.md).
import { store } from '../store.js';
import { registerStoredPart, partOf } from '../frame/state/stored-parts.js';
import { gpxFileRules } from './stored-rules.js';

export function registerGpxFilePart() {
  registerStoredPart(partOf(gpxFileRules, store, {
    apply(list) {
      for (const f of list) store.importedGpxFiles.push(f);
    },
    clear() {
      store.importedGpxFiles.length = 0;
    },
  }));
}
