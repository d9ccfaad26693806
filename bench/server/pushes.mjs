// Pushes of a 5 MB state, four at a time, each pusher from its own address: pushes per second,
// MB/s, per-push p50/p99.
import { Agent } from 'node:http';
import { clientAddress, postJson, send } from './client.mjs';
import { Histogram } from './histogram.mjs';

const PUSHERS = 4;

function bigState() {
  const waypoints = Array.from({ length: 5000 }, (_, i) => ({
    id: i + 1, num: i + 1, name: `КП ${i + 1}`, lat: 55 + i * 1e-4, lng: 37 + i * 1e-4, setId: 1, radius: 50,
    desc: 'описание точки', sym: 'Flag, Blue', source: 'desktop', syncedAt: null,
  }));
  const points = Array.from({ length: 40000 }, (_, i) => [55 + i * 1e-5, 37 + Math.sin(i / 500) * 0.1]);
  const pointsData = points.map((_, i) => ({ time: new Date(Date.UTC(2026, 4, 1) + i * 1000).toISOString(), ele: 150, speed: 12.5 }));
  const state = {
    version: 1, counters: { waypoint: 5001, track: 2, route: 1, set: 2 }, waypointSets: [{ id: 1, name: 'Набор' }], activeSetId: 1,
    waypoints, tracks: [{ id: 1, name: 'Ралли', points, pointsData, color: '#f00' }], routes: [], gpxFiles: [], map: { layer: 'OSM' }, settings: {},
  };
  let text = JSON.stringify(state);
  // Top up to 5 MB with a kept GPX file.
  state.gpxFiles = [{ name: 'pad.gpx', text: 'x'.repeat(Math.max(0, 5 * 1024 * 1024 - text.length - 40)) }];
  text = JSON.stringify(state);
  return Buffer.from(text);
}

// The pushers' addresses come after the live clients' (which start at clientAddress(0)).
export async function runPushes({ url, count }) {
  const agent = new Agent({ keepAlive: true });
  const first = 10000;
  const reg = await postJson({ url, path: '/api/email/register', body: { email: 'bench@example.ru', deviceId: 'bench', deviceType: 'desktop' }, agent, localAddress: clientAddress(first) });
  const body = bigState();
  const headers = { 'Content-Type': 'application/json', 'Content-Length': body.length, 'X-Sync-Email': 'bench@example.ru', 'X-Sync-Key': reg.syncKey };
  const ms = new Histogram();
  const failures = {};
  let next = 0;
  const t0 = Date.now();
  const pusher = async (k) => {
    while (next < count) {
      next++;
      const r = await send({ url, method: 'POST', path: '/api/sync/push', body, headers, agent, localAddress: clientAddress(first + k), timeoutMs: 60000 });
      if (r.status !== 200) failures[r.error ?? r.status] = (failures[r.error ?? r.status] ?? 0) + 1;
      else ms.add(r.ms);
    }
  };
  await Promise.all(Array.from({ length: PUSHERS }, (_, k) => pusher(k)));
  agent.destroy();
  return { seconds: (Date.now() - t0) / 1000, bytes: body.length, ms, failures, pushers: PUSHERS };
}
