// A plain download inside the host: the page hands positions with their addresses to the
// host's lanes ahead of time, follows the counts and stops them on an abort. The host is
// played here by a queue that finishes what it holds whenever it is asked for the counts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { runHostLanes, HANDED_AHEAD } from '../../page/offline/host-lanes.js';

function fakeLanes({ failEvery = 0 } = {}) {
  const lanes = { handed: [], queue: [], counts: { done: 0, stored: 0, errors: 0 }, stops: 0, mostAhead: 0 };
  const settle = () => {
    for (const [x] of lanes.queue.splice(0)) {
      lanes.counts.done++;
      if (failEvery && x % failEvery === 0) lanes.counts.errors++;
      else lanes.counts.stored++;
    }
  };
  lanes.enqueue = async (tasks) => {
    if (lanes.stops) throw new Error('Скачивание уже остановлено');
    lanes.handed.push(...tasks);
    lanes.queue.push(...tasks);
    lanes.mostAhead = Math.max(lanes.mostAhead, lanes.handed.length - lanes.counts.done);
  };
  lanes.progress = async () => { settle(); return { ...lanes.counts }; };
  lanes.stop = async () => { lanes.stops++; lanes.queue.length = 0; return { ...lanes.counts }; };
  return lanes;
}

const positions = (n) => Array.from({ length: n }, (_, i) => ({ x: i, y: 7, z: 12 }));

test('every position goes to the host once with its address; one without an address is an error without a request', async () => {
  const lanes = fakeLanes({ failEvery: 10 });
  const seen = [];
  let made = 0;
  function* taken() { for (const p of positions(2500)) { made++; yield p; } }
  await runHostLanes(lanes, taken(), null, (p) => (p.x % 100 === 1 ? null : `http://127.0.0.1/${p.z}/${p.x}/${p.y}`), (done, errors) => seen.push([done, errors]));
  assert.equal(made, 2500);
  assert.equal(lanes.handed.length, 2475);
  assert.deepEqual(lanes.handed[0], [0, 7, 12, 'http://127.0.0.1/12/0/7']);
  assert.ok(lanes.handed.every(([x]) => x % 100 !== 1));
  assert.equal(new Set(lanes.handed.map(([x]) => x)).size, 2475);
  assert.ok(lanes.mostAhead <= 2 * HANDED_AHEAD, `ahead: ${lanes.mostAhead}`);
  assert.deepEqual(seen.at(-1), [2500, 250 + 25]);
  assert.equal(lanes.stops, 0);
});

test('an abort stops the host lanes and keeps their final counts', async () => {
  const lanes = fakeLanes();
  const ctl = new AbortController();
  const seen = [];
  lanes.progress = async () => { ctl.abort(); return { done: 40, stored: 40, errors: 0 }; };
  lanes.stop = async () => { lanes.stops++; return { done: 41, stored: 41, errors: 0 }; };
  await runHostLanes(lanes, positions(5000), ctl.signal, (p) => `http://127.0.0.1/${p.x}`, (done, errors) => seen.push([done, errors]));
  assert.equal(lanes.stops, 1);
  assert.deepEqual(seen.at(-1), [41, 0], 'what the file holds after the stop');
  assert.equal(lanes.handed.length, 2 * HANDED_AHEAD, 'nothing handed after the abort');
});

// The host stops its lanes itself when its disk fills; the page then hands nothing more over,
// whether it learns it from the counts or from a refused batch.
test('a full disk in the host ends the lanes with the counts of what the package kept', { timeout: 20000 }, async () => {
  for (const learnt of ['counts', 'refused batch']) {
    const lanes = fakeLanes();
    const full = { done: 1010, stored: 900, errors: 110, full: true };
    let asked = 0;
    lanes.progress = async () => (learnt === 'counts' || ++asked > 1 ? full : { done: 1000, stored: 1000, errors: 0 });
    const enqueue = lanes.enqueue;
    lanes.enqueue = async (tasks) => {
      if (learnt === 'refused batch' && lanes.handed.length) throw new Error('Скачивание уже остановлено');
      return enqueue(tasks);
    };
    const seen = [];
    const ended = await runHostLanes(lanes, positions(50000), null, (p) => `http://127.0.0.1/${p.x}`, (done, errors) => seen.push([done, errors]));
    assert.equal(ended, true, learnt);
    assert.deepEqual(seen.at(-1), [1010, 110], learnt);
    assert.equal(lanes.handed.length, 2 * HANDED_AHEAD, `${learnt}: nothing handed after the disk filled`);
    assert.equal(lanes.stops, 0, learnt);
  }
});
