// Three sync clients on one account against build/kestrune-server on loopback, pushing and
// pulling at random for a while: each adds waypoints and tracks, edits its own, and pushes
// (on 409: pull, merge, push once more) or pulls (merge), with the page's own merge and base
// code. At the end each pushes what it still holds and all pull; prints the figures and fails
// (exit 1) unless every object any client created is on the server exactly once and every
// client pulled the same set.
//   node bench/sync-clients.mjs [seconds, default 60]
import { jsonRequest, startServer } from '../tests/server/harness.js';
import { buildPushBody, allChecks, syncKinds } from '../page/sync/sync-core.js';
import { readSyncBase, baseRevisionFor, mergeBaseFor, storeSyncBase } from '../page/sync/sync-base.js';
import { mergeServerDocument } from '../page/sync/pull-merge.js';
import { registerPlainParts } from '../page/state-document.js';

// The kinds sync carries are the registered stored parts: the features' own, as the page
// registers them (without them the merge would take nothing from the server).
registerPlainParts();
const KINDS = syncKinds();
const ALL_CHECKS = allChecks();

const SECONDS = Number(process.argv[2] || 60);
const EMAIL = 'bench@example.org';

// Each client keeps its own base in a storage of its own.
function memoryStorage() {
  const m = new Map();
  return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)) };
}

const stats = { pushes: 0, refused: 0, retriedOk: 0, refusedTwice: 0, pulls: 0, conflicts: 0, clashes: 0, edits: 0 };
const created = new Set();

function emptyDoc() {
  return {
    version: 1, counters: { wpCounter: 1, trackIdCounter: 1, routeIdCounter: 1, waypointSetIdCounter: 2 },
    waypointSets: [{ id: 1, name: 'Основной', visible: true }], activeSetId: 1,
    waypoints: [], tracks: [], routes: [], gpxFiles: [], map: { layer: 'OSM' }, settings: {},
  };
}

class Client {
  constructor(name, url, key) {
    Object.assign(this, { name, url, key, doc: emptyDoc(), storage: memoryStorage(), made: 0 });
  }

  use() { globalThis.localStorage = this.storage; }

  headers() { return { 'X-Sync-Email': EMAIL, 'X-Sync-Key': this.key }; }

  create() {
    const d = this.doc;
    const tag = `${this.name}-${++this.made}`;
    created.add(tag);
    if (Math.random() < 0.7) {
      d.waypoints = [...d.waypoints, { lat: 56, lng: 37, name: tag, num: d.counters.wpCounter++, setId: 1, source: 'desktop', syncedAt: null }];
    } else {
      d.tracks = [...d.tracks, { id: d.counters.trackIdCounter++, name: tag, points: [{ lat: 1, lng: 2 }], source: 'desktop', syncedAt: null }];
    }
  }

  // Only the creator edits an object, so no pair of edits meets: every object stays one.
  editOwn() {
    const own = this.doc.waypoints.filter((w) => w.name.startsWith(`${this.name}-`));
    if (!own.length) return;
    const pick = own[Math.floor(Math.random() * own.length)];
    this.doc.waypoints = this.doc.waypoints.map((w) => (w === pick ? { ...w, desc: `правка ${Date.now()}` } : w));
    stats.edits += 1;
  }

  merge(serverDoc) {
    this.use();
    const kinds = KINDS;
    const base = mergeBaseFor(readSyncBase(EMAIL), kinds, serverDoc.revision);
    const { merged, counts } = mergeServerDocument({ base, ours: this.doc, serverDoc, checks: ALL_CHECKS, now: new Date().toISOString() });
    for (const c of Object.values(counts)) {
      stats.conflicts += c.conflicts;
      stats.clashes += c.clashes;
    }
    this.doc = merged;
    this.use();
    storeSyncBase(EMAIL, kinds, serverDoc.revision, serverDoc);
  }

  async pull() {
    stats.pulls += 1;
    const { json } = await jsonRequest(`${this.url}/api/sync/pull`, { headers: this.headers() });
    if (json && !json.error) this.merge(json);
    return json;
  }

  async sendOnce() {
    this.use();
    const body = { ...buildPushBody(this.doc, ALL_CHECKS), baseRevision: baseRevisionFor(readSyncBase(EMAIL), KINDS) };
    stats.pushes += 1;
    const res = await jsonRequest(`${this.url}/api/sync/push`, { method: 'POST', headers: this.headers(), body });
    if (res.json?.ok) {
      this.use();
      storeSyncBase(EMAIL, KINDS, res.json.revision, body);
    }
    return res;
  }

  // As the page's push: on 409 one pull, merge and retry. Gives whether it landed.
  async push() {
    let res = await this.sendOnce();
    if (res.status !== 409) return res.json?.ok === true;
    stats.refused += 1;
    await this.pull();
    res = await this.sendOnce();
    if (res.status === 409) stats.refusedTwice += 1;
    else if (res.json?.ok) stats.retriedOk += 1;
    return res.json?.ok === true;
  }
}

const server = await startServer({ args: ['--open-binding'], config: { syncPerMinute: 1000000 } });
try {
  const clients = [];
  for (const name of ['a', 'b', 'c']) {
    const { json } = await jsonRequest(`${server.url}/api/email/register`,
      { method: 'POST', body: { email: EMAIL, deviceId: `bench-${name}`, deviceType: 'desktop' } });
    clients.push(new Client(name, server.url, json.syncKey));
  }
  const started = Date.now();
  const until = started + SECONDS * 1000;
  await Promise.all(clients.map(async (c) => {
    while (Date.now() < until) {
      const r = Math.random();
      if (r < 0.35) c.create();
      else if (r < 0.45) c.editOwn();
      else if (r < 0.75) await c.push();
      else await c.pull();
      await new Promise((res) => setTimeout(res, Math.random() * 20));
    }
  }));
  // Settle: each pushes until it lands (others are done), then everyone pulls.
  for (const c of clients) while (!(await c.push()));
  for (const c of clients) await c.pull();

  const final = (await jsonRequest(`${server.url}/api/sync/pull`, { headers: clients[0].headers() })).json;
  const names = [...final.waypoints, ...final.tracks].map((o) => o.name);
  const missing = [...created].filter((n) => !names.includes(n));
  const twice = names.filter((n, i) => names.indexOf(n) !== i);
  const stray = names.filter((n) => !created.has(n));
  const sets = clients.map((c) => JSON.stringify([...c.doc.waypoints, ...c.doc.tracks].map((o) => o.name).sort()));
  const same = sets.every((s) => s === sets[0]) && sets[0] === JSON.stringify([...names].sort());
  const seconds = (Date.now() - started) / 1000;
  console.log(`clients 3, ${seconds.toFixed(1)} s, revision ${final.revision}`);
  console.log(`created ${created.size} objects (${final.waypoints.length} waypoints, ${final.tracks.length} tracks), ${stats.edits} edits`);
  console.log(`pushes ${stats.pushes} (${(stats.pushes / seconds).toFixed(1)}/s), refused 409 ${stats.refused}, `
    + `taken on the retry ${stats.retriedOk}, refused twice ${stats.refusedTwice}`);
  console.log(`pulls ${stats.pulls}, ids given anew ${stats.clashes}, conflict pairs ${stats.conflicts}`);
  console.log(`missing ${missing.length}, twice ${twice.length}, not created ${stray.length}, all pulled the same set: ${same}`);
  if (missing.length || twice.length || stray.length || !same) process.exitCode = 1;
} finally {
  await server.stop();
}
