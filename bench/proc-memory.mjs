// Memory of running processes from /proc, for the host benchmarks.
// RSS counts every shared page (WebKit's libraries above all) once in each process; PSS
// splits a shared page between the processes that share it, so a sum of PSS counts it once;
// private (USS) is what only this process holds, what would be given back if it ended.
import { readFileSync, readdirSync, openSync, readSync, closeSync } from 'node:fs';

const KEYS = ['Rss', 'Pss', 'Pss_Anon', 'Pss_File', 'Private_Clean', 'Private_Dirty', 'Anonymous', 'Swap'];

const parse = (text) => {
  const out = {};
  for (const k of KEYS) out[k] = Number(new RegExp(`^${k}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] || 0);
  return out;
};

/** { rss, pss, priv, anon, pssAnon, pssFile } in kB (zeros once the process is gone). */
export function rollup(pid) {
  try {
    const m = parse(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return {
      rss: m.Rss, pss: m.Pss, priv: m.Private_Clean + m.Private_Dirty,
      anon: m.Anonymous, pssAnon: m.Pss_Anon, pssFile: m.Pss_File,
    };
  } catch {
    return { rss: 0, pss: 0, priv: 0, anon: 0, pssAnon: 0, pssFile: 0 };
  }
}

export const addUp = (list) => list.reduce((a, m) => {
  for (const k of Object.keys(m)) a[k] = (a[k] || 0) + m[k];
  return a;
}, {});

/** How many processes of the engine (or hosts) run besides the given ones. */
export function otherEngineProcesses(ours) {
  let n = 0;
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d) || ours.includes(Number(d))) continue;
    try {
      const comm = readFileSync(`/proc/${d}/comm`, 'utf8').trim();
      // The WebDriver that drives the benchmark maps none of the engine's libraries.
      if (comm === 'kestrune' || (comm.startsWith('WebKit') && comm !== 'WebKitWebDriver')) n++;
    } catch { /* gone */ }
  }
  return n;
}

/**
 * The process's mappings grouped by what backs them (a file's name, "[heap]", "[anon]" for
 * nameless anonymous ones...), largest PSS first: [{ name, count, rss, pss, priv, anon }] in kB.
 */
export function mappingsByName(pid) {
  let text;
  try { text = readFileSync(`/proc/${pid}/smaps`, 'utf8'); } catch { return []; }
  const groups = new Map();
  let cur = null;
  for (const line of text.split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
    if (head) {
      const name = head[1].trim() || '[anon]';
      cur = groups.get(name);
      if (!cur) groups.set(name, cur = { name, count: 0, rss: 0, pss: 0, priv: 0, anon: 0 });
      cur.count++;
      continue;
    }
    const f = /^(\w+):\s+(\d+) kB/.exec(line);
    if (!f || !cur) continue;
    const v = Number(f[2]);
    if (f[1] === 'Rss') cur.rss += v;
    else if (f[1] === 'Pss') cur.pss += v;
    else if (f[1] === 'Private_Clean' || f[1] === 'Private_Dirty') cur.priv += v;
    else if (f[1] === 'Anonymous') cur.anon += v;
  }
  return [...groups.values()].sort((a, b) => b.pss - a.pss);
}

/** A few lines: the largest groups of mappingsByName, in MB. */
export function describeMappings(pid, top = 8) {
  const mb = (kb) => (kb / 1024).toFixed(1);
  return mappingsByName(pid).slice(0, top)
    .map((g) => `  ${g.name.split('/').pop()} ×${g.count}: RSS ${mb(g.rss)} PSS ${mb(g.pss)} private ${mb(g.priv)} anon ${mb(g.anon)}`)
    .join('\n');
}

// The physical pages resident in a process, by frame number, from /proc/PID/pagemap; only
// mappings with resident pages are read. Null when the frame numbers are hidden (they are
// shown to root only).
function residentFrames(pid, into) {
  let smaps;
  try { smaps = readFileSync(`/proc/${pid}/smaps`, 'utf8'); } catch { return into; }
  const ranges = [];
  let range = null;
  for (const line of smaps.split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
    if (head) { range = [parseInt(head[1], 16), parseInt(head[2], 16)]; continue; }
    const rss = /^Rss:\s+(\d+) kB/.exec(line);
    if (rss && range && Number(rss[1]) > 0) ranges.push(range);
  }
  let fd;
  try { fd = openSync(`/proc/${pid}/pagemap`, 'r'); } catch { return into; }
  const buf = Buffer.alloc(8 * 65536);
  try {
    for (const [start, end] of ranges) {
      for (let page = start / 4096; page < end / 4096;) {
        const n = Math.min(65536, end / 4096 - page);
        const got = readSync(fd, buf, 0, n * 8, page * 8);
        for (let i = 0; i + 8 <= got; i += 8) {
          const high = buf.readUInt32LE(i + 4);
          if (!(high & 0x80000000)) continue;  // not present
          into.frames.add((high & 0x7fffff) * 2 ** 32 + buf.readUInt32LE(i));
          into.present++;
        }
        page += n;
      }
    }
  } finally { closeSync(fd); }
  return into;
}

/**
 * kB of physical memory the processes hold together: every resident page once, however many
 * of them map it (exact, where PSS only estimates). Null where frame numbers are hidden.
 */
export function residentTogetherKb(pids) {
  const seen = { frames: new Set(), present: 0 };
  for (const pid of pids) residentFrames(pid, seen);
  if (seen.present && seen.frames.size <= 1) return null;  // every frame read as 0
  return seen.frames.size * 4;
}
