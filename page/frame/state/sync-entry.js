// How a stored part's objects go through sync (docs/sync.md): the `sync` entry of a part in its
// common form, for objects that carry a whole-number id, and the common stamp of a pulled
// object. No DOM.

const text = (v) => (typeof v === 'string' ? v : '');

/**
 * A pulled object as it is applied: its own `source` (else the server's name) and `syncedAt`
 * (else the pull time) kept; a new object, the pulled one unchanged.
 */
export const stampPulled = (o, source, at) => ({ ...o, source: text(o.source) || source, syncedAt: text(o.syncedAt) || at });

/**
 * The entry for objects with an id in field `id`: keyed "<tag><id>" (an object without a
 * whole id by its content hash), a copy of ours takes a new id from `counter`, a copy kept
 * beside the server's in a conflict has `mark` after its name, and a pulled object is
 * stamped by `stampPulled`. The kind's tick and words in the sync window are added beside.
 */
export function syncById({ kind, id, tag, counter }) {
  return {
    kind,
    counter,
    key: (o, hash) => (Number.isInteger(o[id]) ? `${tag}${o[id]}` : `h${hash(o)}`),
    idOf: (o) => o[id],
    withId: (o, n) => ({ ...o, [id]: n }),
    renamed: (o, mark) => ({ ...o, name: `${o.name ?? ''}${mark}` }),
    stamp: stampPulled,
  };
}
