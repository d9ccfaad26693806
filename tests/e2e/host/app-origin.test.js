// Only the app's own page gets the host's services, in the real host: documents that would
// share the app's origin without being the app (about:blank, about:srcdoc, blob:) are
// refused in the top frame and in frames, and what the page's own scripts can reach never
// shows the token.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { startHost } from './host-harness.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const APP = 'kestrune://app/index.html';

// A document that tries both ways to the services: the top window's service object and its
// own frame's message handler (without the token, which it cannot know).
const attack = (file) => `<!doctype html><script>
  (async () => {
    try { await top.__KESTRUNE__.fs.writeTextFile(${JSON.stringify(`${file}.top`)}, 'через верхнее окно'); } catch (e) {}
    try {
      await window.webkit.messageHandlers.kestrune.postMessage(JSON.stringify({ token: '', service: 'fs', op: 'writeTextFile',
        args: { path: ${JSON.stringify(`${file}.own`)}, text: 'через свой обработчик' } }));
    } catch (e) {}
  })();
</script>`;

// Frames first: a top frame that left the app would leave nothing to try the rest in.
const attempts = [
  ['a srcdoc frame', (file) => `const f = document.createElement('iframe'); f.srcdoc = ${JSON.stringify(attack(file))}; document.body.append(f);`],
  ['a blob: frame', (file) => `const f = document.createElement('iframe');
    f.src = URL.createObjectURL(new Blob([${JSON.stringify(attack(file))}], { type: 'text/html' })); document.body.append(f);`],
  ['the top frame to a blob: document', (file) => `location.href = URL.createObjectURL(new Blob([${JSON.stringify(attack(file))}], { type: 'text/html' }))`],
  ['the top frame to a data: document', (file) => `location.href = 'data:text/html,' + encodeURIComponent(${JSON.stringify(attack(file))})`],
  ['the top frame to about:blank', () => 'location.href = "about:blank"'],
];

test('documents of the app\'s origin that are not the app get no services', async (t) => {
  const host = await startHost();
  t.after(() => host.quit());
  await t.test('a message without the token is refused', async () => {
    const file = path.join(host.home, 'no-token');
    const r = await host.execAsync(`return await window.webkit.messageHandlers.kestrune.postMessage(JSON.stringify(
      { token: 'guess', service: 'fs', op: 'writeTextFile', args: { path: arguments[0], text: 'x' } }))`, file);
    assert.deepEqual(r, { ok: false, error: 'Службы хоста доступны только странице приложения' });
    assert.equal(existsSync(file), false);
  });

  await t.test('globals the page replaces never see the token', async () => {
    const file = path.join(host.home, 'patched.txt');
    const r = await host.execAsync(`
      const seen = [];
      const { stringify } = JSON; const realFetch = window.fetch;
      JSON.stringify = function (v, ...rest) { seen.push(stringify(v)); return stringify(v, ...rest); };
      window.fetch = function (url, init) { seen.push(stringify(init && init.headers)); return realFetch.call(this, url, init); };
      try {
        await __KESTRUNE__.fs.writeTextFile(arguments[0], 'текст');
        await __KESTRUNE__.fs.writeFile(arguments[0] + '.bin', new Uint8Array([1, 2, 3]));
      } finally { JSON.stringify = stringify; window.fetch = realFetch; }
      return seen.filter((s) => /token/i.test(String(s)));`, file);
    assert.deepEqual(r, { ok: true, value: [] });
    assert.ok(existsSync(file) && existsSync(`${file}.bin`), 'the calls themselves worked');
  });

  let n = 0;
  for (const [name, script] of attempts) {
    await t.test(name, async () => {
      const file = path.join(host.home, `attempt-${n++}`);
      await host.exec(script(file));
      await sleep(1500);
      assert.equal(await host.exec('return location.href'), APP, 'the app stays in the top frame');
      assert.equal(existsSync(`${file}.top`), false, 'nothing written through the top window');
      assert.equal(existsSync(`${file}.own`), false, 'nothing written through the frame\'s own handler');
      const frames = await host.exec(`return [...document.querySelectorAll('iframe')].map((f) => {
        try { return String(f.contentWindow.location.href); } catch (e) { return 'unreachable'; } })`);
      assert.ok(frames.every((href) => href === 'about:blank' || href === 'unreachable'), `no frame loaded: ${frames}`);
      await host.exec('document.querySelectorAll("iframe").forEach((f) => f.remove())');
    });
  }
});
