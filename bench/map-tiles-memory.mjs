// The web process's memory while the map shows tiles: zooms in step by step (each step new
// tiles, the old ones let go), then out again over the same steps. Prints its anonymous
// memory and RSS after each few steps and how many tiles the loopback server was asked for:
// the engine's cache model decides how many tiles it keeps decoded after the map has let
// them go, and whether tiles seen before are asked for again.
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/map-tiles-memory.mjs [steps-in]
import http from 'node:http';
import { deflateSync } from 'node:zlib';
import { randomBytes } from 'node:crypto';
import { startHost, hostPid, childProcesses } from '../tests/e2e/host/host-harness.js';
import { poll } from './offline-host-steps.mjs';
import { rollup } from './proc-memory.mjs';

// A 256 × 256 PNG of noise: decoded, every tile takes its full 256 KB.
function noisePng() {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const rows = Buffer.concat(Array.from({ length: 256 }, () => Buffer.concat([Buffer.from([0]), randomBytes(256 * 3)])));
  const ihdr = Buffer.from([0, 0, 1, 0, 0, 0, 1, 0, 8, 2, 0, 0, 0]);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', deflateSync(rows, { level: 1 })), chunk('IEND', Buffer.alloc(0))]);
}

const stepsIn = Number(process.argv[2] || 7);
const png = noisePng();
let asked = 0;
const server = http.createServer((req, res) => {
  asked++;
  res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': png.length, 'Cache-Control': 'max-age=86400' });
  res.end(png);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const host = await startHost({ config: { tileHosts: { osm: `http://127.0.0.1:${server.address().port}/osm/{s}` } } });
try {
  await poll(host, 'return document.documentElement.dataset.startup === "done"');
  await host.exec('document.getElementById("onboarding-start")?.click()');
  await new Promise((r) => setTimeout(r, 3000));
  const web = childProcesses(hostPid(host.home)).find((k) => k.comm.startsWith('WebKitWebProces')).pid;
  let peak = 0;
  const report = (label) => {
    const m = rollup(web);
    peak = Math.max(peak, m.anon);
    console.log(`${label}: tiles asked ${asked}; web process anonymous ${(m.anon / 1024).toFixed(0)} MB, RSS ${(m.rss / 1024).toFixed(0)} MB`);
  };
  report('start');
  for (const [dir, button] of [['in', '.leaflet-control-zoom-in'], ['out', '.leaflet-control-zoom-out']]) {
    for (let i = 1; i <= stepsIn; i++) {
      await host.exec(`document.querySelector('${button}').click()`);
      await new Promise((r) => setTimeout(r, 1500));
      peak = Math.max(peak, rollup(web).anon);
    }
    report(`${stepsIn} steps ${dir}`);
  }
  await new Promise((r) => setTimeout(r, 15000));
  report('15 s later');
  console.log(`peak anonymous ${(peak / 1024).toFixed(0)} MB`);
} finally {
  await host.quit();
  server.close();
}
