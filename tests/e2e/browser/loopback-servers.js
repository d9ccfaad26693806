// Loopback servers for the browser tests: the static server that serves the built
// page, the service server that stands in for every outside host (tile services,
// search, routing, sync, monitoring, the maker's site), and the configuration
// rewrite that points the page at the service server.
//
// How outside hosts are mapped: an endpoint "https://{s}.tile.openstreetmap.org/x"
// becomes "http://127.0.0.1:PORT/{s}.tile.openstreetmap.org/x". The original host
// (with its {s}, {z} or other placeholders, and its port when it had one) stays as
// the first path segment, so a test sees which service and which subdomain the page
// asked for: a request "/b.tile.openstreetmap.org/10/619/320.png" is recorded with
// host "b.tile.openstreetmap.org" and path "/10/619/320.png".
import http from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { Readable } from 'node:stream';
import zlib from 'node:zlib';

export const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]', '::1']);

export function isLoopbackUrl(url) {
  try {
    return LOOPBACK_HOSTS.has(new URL(url).hostname);
  } catch {
    return false;
  }
}

// ---------------------------------------------------------------- configuration

// [scheme:]//authority rest; the authority may hold placeholders such as {s}, which
// the URL parser refuses, hence a plain pattern. A scheme-relative "//host" counts too.
const ENDPOINT = /^(?:(https?|wss?):)?\/\/([^/?#]+)(.*)$/i;

// One endpoint URL pointed at the service server; loopback URLs, empty texts and
// anything that is not an http(s)/ws(s) URL stay as they are.
export function toLoopbackUrl(value, serviceOrigin) {
  const m = typeof value === 'string' ? ENDPOINT.exec(value.trim()) : null;
  if (!m) return value;
  const [, scheme, authority, rest] = m;
  const hostname = authority.replace(/^[^@]*@/, '').replace(/:\d+$/, '');
  if (LOOPBACK_HOSTS.has(hostname.toLowerCase())) return value;
  const origin = /^wss?$/i.test(scheme || '') ? serviceOrigin.replace(/^http/, 'ws') : serviceOrigin;
  return `${origin}/${authority}${rest}`;
}

// Every string in the document (at any depth, in objects and arrays) that is an
// outside endpoint is rewritten; keys, numbers and empty endpoints are kept.
export function pointConfigAtLoopback(value, serviceOrigin) {
  if (Array.isArray(value)) return value.map((v) => pointConfigAtLoopback(v, serviceOrigin));
  if (value && typeof value === 'object') {
    const out = {};
    for (const [k, v] of Object.entries(value)) out[k] = pointConfigAtLoopback(v, serviceOrigin);
    return out;
  }
  return toLoopbackUrl(value, serviceOrigin);
}

// Per-test overrides merged into the default: records merge key by key, anything
// else (texts, arrays, null) replaces.
export function mergeConfig(base, overrides) {
  if (!overrides || typeof overrides !== 'object' || Array.isArray(overrides)) return base;
  const out = { ...base };
  for (const [k, v] of Object.entries(overrides)) {
    const isRecord = v && typeof v === 'object' && !Array.isArray(v);
    const baseIsRecord = out[k] && typeof out[k] === 'object' && !Array.isArray(out[k]);
    out[k] = isRecord && baseIsRecord ? mergeConfig(out[k], v) : v;
  }
  return out;
}

// ---------------------------------------------------------------- the tile image

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

// A size × size RGB PNG: a flat fill with a darker two-pixel frame, so tile edges
// are visible on a screenshot.
export function makeTilePng({ size = 256, fill = [226, 236, 214], frame = [150, 170, 140] } = {}) {
  const row = size * 3 + 1;
  const raw = Buffer.alloc(row * size);
  for (let y = 0; y < size; y++) {
    raw[y * row] = 0; // filter: none
    for (let x = 0; x < size; x++) {
      const edge = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
      const [r, g, b] = edge ? frame : fill;
      const i = y * row + 1 + x * 3;
      raw[i] = r; raw[i + 1] = g; raw[i + 2] = b;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // colour type: RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', ihdr),
    pngChunk('IDAT', zlib.deflateSync(raw)),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

export const TILE_PNG = makeTilePng();

// ---------------------------------------------------------------- http helpers

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      server.off('error', reject);
      resolve(`http://127.0.0.1:${server.address().port}`);
    });
  });
}

function closeServer(server) {
  return new Promise((resolve) => {
    if (!server.listening) return resolve();
    server.close(() => resolve());
    server.closeAllConnections?.();
  });
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    req.on('data', (d) => parts.push(d));
    req.on('end', () => resolve(Buffer.concat(parts)));
    req.on('error', reject);
  });
}

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'GET, POST, PUT, DELETE, OPTIONS',
  'access-control-allow-headers': '*',
  'access-control-expose-headers': '*',
};

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
};

// ---------------------------------------------------------------- static server

// Serves `root` (build/page/) and answers "/config.json" with `configJson()`.
// Paths are resolved inside root only; anything else is 404.
export async function startStaticServer({ root, configJson }) {
  const server = http.createServer(async (req, res) => {
    try {
      const url = new URL(req.url, 'http://127.0.0.1');
      let rel = decodeURIComponent(url.pathname);
      if (rel === '/') rel = '/index.html';
      if (rel === '/config.json') {
        return send(res, 200, MIME['.json'], JSON.stringify(configJson(), null, 2));
      }
      if (rel === '/__harness_blank') {
        return send(res, 200, MIME['.html'], '<!DOCTYPE html><title>blank</title>');
      }
      const file = path.resolve(root, '.' + rel);
      if (!file.startsWith(root + path.sep)) return send(res, 404, 'text/plain', 'not found');
      const info = await stat(file).catch(() => null);
      if (!info || !info.isFile()) return send(res, 404, 'text/plain', `not found: ${rel}`);
      const type = MIME[path.extname(file).toLowerCase()] || 'application/octet-stream';
      return send(res, 200, type, await readFile(file));
    } catch (e) {
      return send(res, 500, 'text/plain', String(e && e.stack || e));
    }
  });
  const origin = await listen(server);
  return { origin, close: () => closeServer(server) };

  function send(res, status, type, body) {
    res.writeHead(status, { 'content-type': type, 'cache-control': 'no-store' });
    res.end(res.req.method === 'HEAD' ? undefined : body);
  }
}

// ---------------------------------------------------------------- service server

const IMAGE_EXT = /\.(png|jpe?g|webp|gif)$/i;
const ZXY_PATH = /\/(\d+)\/(\d+)\/(\d+)(?:@\dx)?(?:\.\w+)?$/;

// z, x, y of a tile request: ".../z/x/y.ext" or a query with x, y and z.
export function tileAddress(pathname, query) {
  const m = ZXY_PATH.exec(pathname);
  if (m) return { z: Number(m[1]), x: Number(m[2]), y: Number(m[3]) };
  const [x, y, z] = ['x', 'y', 'z'].map((k) => query.get(k));
  if (x !== null && y !== null && z !== null && [x, y, z].every((v) => /^\d+$/.test(v))) {
    return { z: Number(z), x: Number(x), y: Number(y) };
  }
  return null;
}

// Stands in for every outside host. Each request is recorded as
// { method, url, host, path, query, headers, body, tile: {z,x,y}|null }.
// Answers, first match wins:
//   1. handlers added with answer(match, reply): match is a path prefix text, a
//      RegExp tried on "host/path?query", or a function(record) -> boolean;
//      reply(record) returns { status, headers, body } (body: text, Buffer, a
//      Readable streamed without a length, or a value sent as JSON) or a promise of it;
//   2. a tile (image extension or z/x/y address): the tile PNG;
//   3. anything else: 200 with a JSON echo of the request.
export async function startServiceServer({ tilePng = TILE_PNG } = {}) {
  const requests = [];
  const preflights = []; // CORS preflights, kept apart from the requests they precede
  const handlers = [];
  const server = http.createServer(async (req, res) => {
    let rec;
    try {
      const url = new URL(req.url, 'http://127.0.0.1');
      const segments = url.pathname.split('/');
      const host = decodeURIComponent(segments[1] || '');
      const pathname = '/' + segments.slice(2).join('/');
      const body = await readBody(req);
      rec = {
        method: req.method,
        url: req.url,
        host,
        path: pathname,
        query: Object.fromEntries(url.searchParams),
        headers: req.headers,
        body: body.toString('utf8'),
        tile: tileAddress(pathname, url.searchParams),
      };
      if (req.method === 'OPTIONS') {
        preflights.push(rec);
        res.writeHead(204, CORS);
        return res.end();
      }
      requests.push(rec);
      const handler = handlers.find((h) => h.test(rec));
      if (handler) return reply(res, await handler.reply(rec));
      if (IMAGE_EXT.test(pathname) || rec.tile) {
        return reply(res, { status: 200, headers: { 'content-type': 'image/png' }, body: tilePng });
      }
      const { headers, ...echo } = rec;
      return reply(res, { status: 200, body: { ...echo, headers } });
    } catch (e) {
      return reply(res, { status: 500, body: `service server failed: ${e && e.stack || e}` });
    }
  });
  const origin = await listen(server);

  function answer(match, replyFn) {
    const test = typeof match === 'function' ? match
      : match instanceof RegExp ? (r) => match.test(`${r.host}${r.path}${querySuffix(r)}`)
        : (r) => `/${r.host}${r.path}`.startsWith(match) || r.path.startsWith(match);
    const entry = { test, reply: typeof replyFn === 'function' ? replyFn : () => replyFn };
    handlers.unshift(entry); // the latest handler wins
    return () => handlers.splice(handlers.indexOf(entry), 1);
  }

  return {
    origin,
    requests,
    preflights,
    tileRequests: () => requests.filter((r) => r.tile),
    answer,
    // The loopback address that stands for an outside URL.
    urlFor: (outsideUrl) => toLoopbackUrl(outsideUrl, origin),
    close: () => closeServer(server),
  };
}

function querySuffix(r) {
  const q = new URLSearchParams(r.query).toString();
  return q ? `?${q}` : '';
}

function reply(res, { status = 200, headers = {}, body = '' } = {}) {
  let payload = body;
  const h = { ...CORS, 'cache-control': 'no-store', ...headers };
  if (body instanceof Readable) { // streamed as it comes, ended by the stream or the client
    res.writeHead(status, { 'content-type': 'text/plain; charset=utf-8', ...h });
    res.on('close', () => body.destroy());
    body.pipe(res);
    return;
  }
  if (!(typeof body === 'string' || Buffer.isBuffer(body) || body instanceof Uint8Array)) {
    payload = JSON.stringify(body);
    h['content-type'] = h['content-type'] || 'application/json; charset=utf-8';
  }
  h['content-type'] = h['content-type'] || 'text/plain; charset=utf-8';
  res.writeHead(status, h);
  res.end(res.req.method === 'HEAD' ? undefined : payload);
}
