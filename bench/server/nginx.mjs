// The packaged nginx site (server/packaging/nginx-site.conf) as the one front of the bench, in a
// temp folder on a loopback port: the same limits, time limits, headers, body limits and log,
// minus TLS. The bench's clients speak plain HTTP, so the site's redirects of sync and binding to
// HTTPS are left out as well. Each change is checked against the file, so that an edit of the site
// that the bench no longer follows stops it rather than measuring something else.
import { spawn } from 'node:child_process';
import { chmodSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, tempDir } from '../../tests/server/harness.js';

const siteFile = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'server', 'packaging', 'nginx-site.conf');

function replaceChecked(text, pattern, by, what) {
  if (!pattern.test(text)) throw new Error(`nginx-site.conf: ${what} not found; bench/server/nginx.mjs must follow the site`);
  return text.replace(pattern, by);
}

// The site's text for the bench: upstream to `ports`, listening on `port`, logging into `dir`.
export function benchSite(site, { port, ports, dir }) {
  let text = site;
  // The site keeps connections to the server alive (upstream keepalive); the bench keeps that.
  text = replaceChecked(text, /\n\s*server 127\.0\.0\.1:9222;/, () => ports.map((p) => `\n    server 127.0.0.1:${p};`).join(''), 'the upstream server');
  text = replaceChecked(text, /(\n\s*listen [^\n]*;)+/, `\n    listen 127.0.0.1:${port} reuseport;`, 'the listen lines');
  text = replaceChecked(text, /(\n\s*ssl_[^\n]*;)+/, '', 'the TLS lines');
  text = replaceChecked(text, /\n\s*if \(\$scheme = http\) \{\s*return 308 [^}]*\}/g, '', 'the redirects to HTTPS');
  text = replaceChecked(text, /access_log \/var\/log\/nginx\/[^ ;]+/, `access_log ${join(dir, 'access.log')}`, 'the access log');
  text = replaceChecked(text, /root \/var\/www\/html;/, `root ${dir};`, 'the certbot webroot');
  return text;
}

// Starts nginx (one worker, as on a small machine) pinned to `cores`; resolves with its URL.
export async function startNginx({ ports, cores }) {
  const dir = tempDir('kestrune-bench-nginx-');
  // Run as root, nginx's workers are `nobody`: they must reach the temp folders for large answers.
  chmodSync(dir, 0o755);
  const port = await freePort();
  const site = benchSite(readFileSync(siteFile, 'utf8'), { port, ports, dir });
  const conf = join(dir, 'nginx.conf');
  writeFileSync(conf, [
    'worker_processes 1;',
    'worker_rlimit_nofile 16384;',
    `pid ${join(dir, 'nginx.pid')};`,
    `error_log ${join(dir, 'error.log')} warn;`,
    'events { worker_connections 8192; }',
    'http {',
    '  default_type application/octet-stream;',
    ...['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'].map((t) => `  ${t}_temp_path ${join(dir, t)};`),
    site.replace(/^/gm, '  '),
    '}',
    '',
  ].join('\n'));
  const child = spawn('taskset', ['-c', cores, 'nginx', '-p', dir, '-c', conf, '-e', join(dir, 'error.log'), '-g', 'daemon off;'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  await new Promise((resolve, reject) => {
    const deadline = Date.now() + 10000;
    const probe = () => {
      if (child.exitCode !== null) return reject(new Error(`nginx exited ${child.exitCode}: ${stderr}${readFileSync(join(dir, 'error.log'), 'utf8')}`));
      fetch(`http://127.0.0.1:${port}/api/live2/devices`).then(() => resolve(), () => {
        if (Date.now() > deadline) reject(new Error('nginx did not answer within 10 s'));
        else setTimeout(probe, 100);
      });
    };
    probe();
  });
  return {
    url: `http://127.0.0.1:${port}`,
    pid: child.pid,
    dir,
    errorLog: () => readFileSync(join(dir, 'error.log'), 'utf8'),
    async stop() {
      if (child.exitCode !== null) return;
      const done = new Promise((r) => child.once('exit', r));
      child.kill('SIGQUIT');
      await done;
    },
  };
}
