// How a stored part's objects merge in sync (docs/sync.md): the `sync` entry of a part in its
// common form, for objects that carry a whole-number id. No DOM.

/**
 * The entry for objects with an id in field `id`: keyed "<tag><id>" (an object without a
 * whole id by its content hash), a copy of ours takes a new id from `counter`, and a copy
 * kept beside the server's in a conflict has `mark` after its name.
 */
export function syncById({ kind, id, tag, counter }) {
  return {
    kind,
    counter,
    key: (o, hash) => (Number.isInteger(o[id]) ? `${tag}${o[id]}` : `h${hash(o)}`),
    idOf: (o) => o[id],
    withId: (o, n) => ({ ...o, [id]: n }),
    renamed: (o, mark) => ({ ...o, name: `${o.name ?? ''}${mark}` }),
  };
}
