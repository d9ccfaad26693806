// A pulled server document merged into the local one for the ticked kinds: the pulled entries
// stamped as pulled (`mergePulled`), then the three-way merge against the base, the server's
// map and settings kept. No DOM and no storage: the base comes in, and the kinds that merge
// are the registered stored parts with a `sync` entry.
import { mergePulled, tickedKinds } from './sync-core.js';
import { mergeDocuments } from './merge.js';
import { syncedParts } from '../frame/state/stored-parts.js';

/**
 * { merged, counts } for `ours` and the server's `serverDoc`; `base` from `mergeBaseFor`,
 * `parts` the stored parts that merge, in document order.
 */
export function mergeServerDocument({ base, ours, serverDoc, checks, now, parts = syncedParts() }) {
  const kinds = tickedKinds(checks, parts);
  const pulled = mergePulled(serverDoc, ours, checks, now, parts);
  const { doc, counts } = mergeDocuments({ base, ours, theirs: pulled, kinds, parts });
  const counters = { ...pulled.counters };
  for (const [k, v] of Object.entries(doc.counters)) if (!(counters[k] >= v)) counters[k] = v;
  const merged = { ...doc, counters };
  for (const key of ['version', 'map', 'settings']) if (pulled[key] !== undefined) merged[key] = pulled[key];
  return { merged, counts };
}
