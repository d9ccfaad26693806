// The base of the three-way merge, per account: for each kind the server's revision at the
// last successful push or pull of that kind and a content hash per object id of what the
// server then held. Kept in local storage ("qvl-sync-base"); hashes carry nothing of the data.
import { baseOf } from './merge.js';
import { syncedParts } from '../frame/state/stored-parts.js';

const BASE_KEY = 'qvl-sync-base';

function readAll() {
  try {
    const v = JSON.parse(globalThis.localStorage.getItem(BASE_KEY));
    return v !== null && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

/** The account's base: { revisions: { kind: n }, hashes: baseOf(...) }; empty when never synced. */
export function readSyncBase(email) {
  const b = readAll()[email];
  return {
    revisions: b && typeof b.revisions === 'object' && b.revisions ? b.revisions : {},
    hashes: b && typeof b.hashes === 'object' && b.hashes ? b.hashes : {},
  };
}

/**
 * The revision a push of these kinds is based on: the oldest of them (0 when one was never
 * synced), so the server refuses it when any of them may have changed there since.
 */
export function baseRevisionFor(base, kinds) {
  const revs = kinds.map((k) => (Number.isInteger(base.revisions[k]) ? base.revisions[k] : 0));
  return revs.length ? Math.min(...revs) : 0;
}

/**
 * The hashes a merge of these kinds is based on. A server now older than the base (restored
 * from an older copy) makes the base say nothing: the merge then keeps both sides.
 */
export function mergeBaseFor(base, kinds, serverRevision) {
  const out = {};
  const groupsOf = new Map(syncedParts().map((p) => [p.sync.kind, p.sync.groups?.base]));
  for (const k of kinds) {
    if (Number.isInteger(serverRevision) && (base.revisions[k] ?? 0) > serverRevision) continue;
    if (base.hashes[k]) out[k] = base.hashes[k];
    // A kind's groups (the waypoints' sets) have their hashes beside it.
    const g = groupsOf.get(k);
    if (g && base.hashes[g]) out[g] = base.hashes[g];
  }
  return out;
}

/** Records what the server holds of these kinds at `revision` (the document it now holds). */
export function storeSyncBase(email, kinds, revision, serverDoc) {
  if (!Number.isInteger(revision)) return;
  const all = readAll();
  const prev = readSyncBase(email);
  const hashes = { ...prev.hashes, ...baseOf(serverDoc, syncedParts(), kinds) };
  const revisions = { ...prev.revisions };
  for (const k of kinds) revisions[k] = revision;
  all[email] = { revisions, hashes };
  try {
    globalThis.localStorage.setItem(BASE_KEY, JSON.stringify(all));
  } catch (e) {
    // Without a base the next sync merges as if never synced: both sides kept, nothing lost.
    console.warn('Sync base not stored:', e);
  }
}
