// Inside the host a download without blending runs its four workers in the host
// (`tiles.enqueue`): the page hands over positions with their addresses ahead of time and
// reads the counts back, so no tile waits for a round trip through the page.
export const HANDED_AHEAD = 512; // positions queued in the host beyond those done
const POLL_MS = 100;

// Resolves after `ms`, or at once when `sig` aborts.
function pause(ms, sig) {
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      sig?.removeEventListener('abort', done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    sig?.addEventListener('abort', done, { once: true });
  });
}

// Downloads `tasks` (positions {x, y, z}, taken as needed) through the host's lanes.
// `addressOf(task)` gives the tile's address, or null: that position counts as an error
// without a request. `onProgress(done, errors)` follows the counts; after an abort the
// host's lanes are stopped and their final counts (what the file holds) reported. Resolves
// to true when the host's disk filled (the host stopped the lanes itself). `from`: the host's
// counts before this call, for a second pass over the same lanes (the counts add up).
export async function runHostLanes(lanes, tasks, sig, addressOf, onProgress, from = { done: 0, errors: 0 }) {
  const cursor = tasks[Symbol.iterator]();
  let handed = 0;
  let unaddressed = 0;
  let exhausted = false;
  const report = (c) => onProgress(c.done + unaddressed, c.errors + unaddressed);

  async function handOver(count) {
    const batch = [];
    while (batch.length < count) {
      const next = cursor.next();
      if (next.done) {
        exhausted = true;
        break;
      }
      const url = addressOf(next.value);
      if (url) batch.push([next.value.x, next.value.y, next.value.z, url]);
      else unaddressed++;
    }
    if (batch.length) await lanes.enqueue(batch);
    handed += batch.length;
  }

  let counts = { ...from };
  const settled = () => counts.done - from.done;
  for (;;) {
    if (sig?.aborted) {
      if (handed) report(await lanes.stop());
      return false;
    }
    if (!exhausted && handed - settled() < HANDED_AHEAD) {
      try {
        await handOver(2 * HANDED_AHEAD - (handed - settled()));
      } catch (e) {
        // Refused when the host has stopped the lanes itself: its disk is full.
        if (!handed || !(await lanes.progress()).full) throw e;
      }
    }
    if (handed) counts = await lanes.progress();
    report(counts);
    if (counts.full) return true;
    if (exhausted && settled() >= handed) return false;
    await pause(POLL_MS, sig);
  }
}
