// One HTTP request of a synthetic client: from its own loopback address, on a kept-alive socket
// of the agent, timed from the call to the answer's last byte (a wait for a free socket counts),
// given up (a failure) after `timeoutMs` from the call.
import { request } from 'node:http';

// Every synthetic client sends from an address of its own in 127.0.0.0/8, as devices and
// navigators do from their own uplinks: per-address limits (nginx's, the server's) see each
// one alone, with its own share of the load, and are left as the site and settings have them.
export const clientAddress = (k) => `127.20.${1 + Math.floor(k / 250)}.${1 + (k % 250)}`;

// `keepBody` keeps the text of a 200 answer too (other answers always keep theirs, for the report).
export function send({ url, method = 'GET', path, headers = {}, body, agent, localAddress, timeoutMs = 5000, keepBody = false }) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve) => {
    const t0 = performance.now();
    const done = (r) => resolve({ ...r, ms: performance.now() - t0 });
    // The whole request within the time-out, a wait for a socket included, as the page's 5 s.
    const signal = AbortSignal.timeout(timeoutMs);
    const req = request({ host: hostname, port, method, path, agent, localAddress, headers, signal }, (res) => {
      let bytes = 0, text = '';
      const keepText = keepBody || res.statusCode !== 200;
      res.on('data', (d) => {
        bytes += d.length;
        if (keepText) text += d;
      });
      res.on('end', () => done({ status: res.statusCode, bytes, etag: res.headers.etag, text }));
      res.on('error', (e) => done({ error: e.code || e.message }));
    });
    req.on('error', (e) => done({ error: e.name === 'AbortError' ? 'timeout' : e.code || e.message }));
    req.end(body);
  });
}

// A JSON POST that must succeed; gives the parsed answer.
export async function postJson(options) {
  const body = Buffer.from(JSON.stringify(options.body));
  const r = await send({ ...options, method: 'POST', body, keepBody: true, headers: { 'Content-Type': 'application/json', 'Content-Length': body.length } });
  if (r.status !== 200) throw new Error(`POST ${options.path}: ${r.error ?? r.status} ${r.text ?? ''}`);
  return JSON.parse(r.text);
}
