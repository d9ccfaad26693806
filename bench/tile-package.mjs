// Tiles of a 1 GB offline package served by the real host: the time from the page's request of
// kestrune://app/__tiles/<id>/z/x/y to the whole answer, for random tiles (median, p95), and the
// host's memory (VmRSS of the kestrune process) while every tile of the package is asked for
// in order, as a pan across the whole package would.
//   xvfb-run -a node bench/tile-package.mjs [megabytes]
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { startHost, hostPid } from '../tests/e2e/host/host-harness.js';

const mb = Number(process.argv[2] || 1024);
const TILE = 25000; // bytes of one tile, a typical satellite JPEG
const count = Math.ceil((mb * 1024 * 1024) / (TILE + 100));
const SIDE = Math.ceil(Math.sqrt(count));
const Z = 14; const X0 = 9800; const Y0 = 5000; // around Moscow, "locus" form: stored z = 3

const host = await startHost();
const rss = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
try {
  const file = path.join(host.home, 'bench.sqlitedb');
  const t0 = performance.now();
  execFileSync('sqlite3', [file], {
    input: `CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s));
CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER);
INSERT INTO info VALUES (${17 - Z}, ${17 - Z});
WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < ${count - 1})
INSERT INTO tiles SELECT ${X0} + i % ${SIDE}, ${Y0} + i / ${SIDE}, ${17 - Z}, 0, X'89504E470D0A1A0A' || randomblob(${TILE}) FROM c;`,
  });
  console.log(`package: ${count} tiles, ${(statSync(file).size / 1048576).toFixed(0)} MB, made in ${((performance.now() - t0) / 1000).toFixed(0)} s`);
  // Out of the page cache, as a package on disk would be at first.
  execFileSync('sh', ['-c', `dd if=${file} iflag=nocache count=0 2>/dev/null; sync`]);

  const reader = path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'build', 'bench', 'tile_read');
  if (existsSync(reader)) process.stdout.write(execFileSync(reader, [file, '20000'], { encoding: 'utf8' }));
  const opened = await host.execAsync(`const t = performance.now();
    const info = await __KESTRUNE__.tiles.load(arguments[0]);
    return { ...info, ms: performance.now() - t };`, file);
  if (!opened.ok) throw new Error(opened.error);
  const { id } = opened.value;
  console.log(`load: ${opened.value.tiles} tiles, zooms ${opened.value.minZoom}–${opened.value.maxZoom}, ${opened.value.ms.toFixed(0)} ms`);
  const pid = hostPid(host.home);

  // The page's clock ticks in whole milliseconds here: each sample is a run of 10 requests one
  // after another, divided by 10. The floor is the same run for an id the host does not know
  // (answered at once on the window's thread, no file read).
  const timeTiles = async (tileId) => {
    const r = await host.execAsync(`
      const [id, runs, side, count, z, x0, y0] = arguments;
      const per = [];
      for (let i = 0; i < runs; i++) {
        const t = performance.now();
        for (let j = 0; j < 10; j++) {
          const k = Math.floor(Math.random() * count);
          const res = await fetch('kestrune://app/__tiles/' + id + '/' + z + '/' + (x0 + k % side) + '/' + (y0 + Math.floor(k / side)));
          await res.arrayBuffer();
        }
        per.push((performance.now() - t) / 10);
      }
      per.sort((a, b) => a - b);
      return { median: per[runs >> 1], p95: per[Math.floor(runs * 0.95)] };`, tileId, 300, SIDE, count, Z, X0, Y0);
    if (!r.ok) throw new Error(r.error);
    return r.value;
  };
  const f = (v) => v.toFixed(2);
  const floor = await timeTiles('0'.repeat(32));
  const timed = await timeTiles(id);
  console.log(`one random tile, request to answer: median ${f(timed.median)} ms, p95 ${f(timed.p95)} ms `
    + `(floor, an unknown id answered at once: median ${f(floor.median)} ms)`);

  const before = rss(pid);
  const samples = [];
  const step = 2000;
  for (let from = 0; from < count; from += step) {
    const r = await host.execAsync(`
      const [id, from, n, side, count, z, x0, y0] = arguments;
      const batch = [];
      for (let k = from; k < Math.min(count, from + n); k++) {
        batch.push(fetch('kestrune://app/__tiles/' + id + '/' + z + '/' + (x0 + k % side) + '/' + (y0 + Math.floor(k / side))).then((r) => r.arrayBuffer()));
        if (batch.length === 16) await Promise.all(batch.splice(0));
      }
      await Promise.all(batch);`, id, from, step, SIDE, count, Z, X0, Y0);
    if (!r.ok) throw new Error(r.error);
    samples.push(rss(pid));
  }
  console.log(`host memory (VmRSS) across all ${count} tiles: ${before.toFixed(0)} MB before, `
    + `${Math.min(...samples).toFixed(0)}–${Math.max(...samples).toFixed(0)} MB during, ${samples.at(-1).toFixed(0)} MB at the end`);
} finally {
  await host.quit();
}
