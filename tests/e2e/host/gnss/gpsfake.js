// A real gpsd under gpsfake replaying NMEA that gpsbabel made from a GPX track, on a free
// loopback port of its own (never the system's gpsd on 2947).
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { requirePrograms } from '../../../setup-check.js';
import { freePort, waitForPort } from '../host-harness.js';

export { freePort };

requirePrograms('gpsfake', 'gpsd', 'gpsbabel');

/** The NMEA text gpsbabel writes for a GPX file (with speeds and courses worked out). */
export function nmeaFromGpx(gpx) {
  const out = path.join(mkdtempSync(path.join(os.tmpdir(), 'kestrune-nmea-')), 'track.nmea');
  execFileSync('gpsbabel', ['-i', 'gpx', '-f', gpx, '-x', 'track,course,speed', '-o', 'nmea', '-F', out]);
  return out;
}

const angle = (v, hemi, degDigits) => (Number(v.slice(0, degDigits)) + Number(v.slice(degDigits)) / 60) * (hemi === 'S' || hemi === 'W' ? -1 : 1);

/** The epochs an NMEA file replays, from its RMC sentences: { lat, lng, time (ms) }. */
export function nmeaEpochs(file) {
  return readFileSync(file, 'utf8').split('\n').filter((l) => l.startsWith('$GPRMC,')).map((l) => {
    const f = l.split(',');
    const [hh, mm, ss] = [f[1].slice(0, 2), f[1].slice(2, 4), f[1].slice(4)];
    const [d, mo, y] = [f[9].slice(0, 2), f[9].slice(2, 4), f[9].slice(4, 6)];
    return { lat: angle(f[3], f[4], 2), lng: angle(f[5], f[6], 3), time: Date.UTC(2000 + Number(y), Number(mo) - 1, Number(d), Number(hh), Number(mm), Number(ss)) };
  });
}

/**
 * Starts gpsfake on `port` replaying `nmea` once, one sentence every `cycle` seconds. A
 * probe connection confirms gpsd listens; gpsfake itself starts the log only once a client
 * asks to watch. Resolves to { port, ended (a promise), stop() }.
 */
export async function startGpsfake(nmea, { port, cycle = 0.05 } = {}) {
  const p = port || await freePort();
  const child = spawn('gpsfake', ['-1', '-q', '-P', String(p), '-c', String(cycle), nmea], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });
  const ended = new Promise((r) => child.once('exit', r));
  await waitForPort(p, child, 15000, 'gpsfake');
  return {
    port: p,
    ended,
    log: () => log,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await ended;
    },
  };
}
