// The frame probe page for the frame's browser tests: the page's own template and
// style with a bundle whose entry is frame-probe-entry.js, so a test can call
// qvlConfirm, openModal, setAction … of the very page it drives. Served beside the
// built page as /frame-probe.html.
import { build } from 'esbuild';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { REPO_ROOT } from './harness.js';

let html = null;

async function bundle(entry, loader) {
  const result = await build({
    entryPoints: [entry], bundle: true, write: false, format: 'iife', target: ['es2020'],
    charset: 'utf8', loader, logLevel: 'warning',
  });
  return result.outputFiles[0].text;
}

export async function probeHtml() {
  if (html) return html;
  const [template, script, style] = await Promise.all([
    readFile(path.join(REPO_ROOT, 'page', 'index.html'), 'utf8'),
    bundle(path.join(REPO_ROOT, 'tests', 'e2e', 'browser', 'frame-probe-entry.js')),
    bundle(path.join(REPO_ROOT, 'page', 'style.css'), { '.css': 'css' }),
  ]);
  const safe = (text, tag) => text.replace(new RegExp(`</${tag}`, 'gi'), `<\\/${tag}`);
  html = template
    .replace('<!--PAGE_STYLE-->', () => `<style>\n${safe(style, 'style')}</style>`)
    .replace('<!--PAGE_SCRIPT-->', () => `<script>\n${safe(script, 'script')}</script>`);
  return html;
}

// browser: the object from useBrowser(); options as for startPage. The introduction
// is marked done unless the test's storage says otherwise.
export async function startProbe(browser, t, options = {}) {
  const body = await probeHtml();
  const storage = { 'qvl-onboarding-done': '1', ...(options.storage || {}) };
  for (const [k, v] of Object.entries(storage)) if (v === null) delete storage[k];
  return browser.startPage(t, {
    ...options,
    storage,
    path: 'frame-probe.html',
    beforeLoad: async (app) => {
      // A page answered by the test (not by a server) counts as a public address,
      // so Chromium would refuse its tile requests to loopback without this.
      await app.context.grantPermissions(['local-network-access']);
      await app.context.route(/\/frame-probe\.html$/, (route) => route.fulfill({
        status: 200, contentType: 'text/html; charset=utf-8', body,
      }));
      if (options.beforeLoad) await options.beforeLoad(app);
    },
  });
}

// Text, look and visibility of the toast.
export function toastState(page) {
  return page.evaluate(() => {
    const el = document.getElementById('toast');
    return {
      text: el.textContent,
      type: el.dataset.type,
      shown: getComputedStyle(el).display !== 'none',
      hiding: el.classList.contains('hiding'),
    };
  });
}

// From now on every toast text shown lands in window.__toasts (read with toastsShown).
export async function recordToasts(page) {
  await page.evaluate(() => {
    window.__toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => { if (el.classList.contains('show') || el.textContent) window.__toasts.push(el.textContent); })
      .observe(el, { childList: true, characterData: true, subtree: true });
  });
}

export function toastsShown(page) {
  return page.evaluate(() => window.__toasts.splice(0));
}

// Replaces named actions by recorders; the calls land in window.__calls.
export async function recordActions(page, names) {
  await page.evaluate((list) => {
    window.__calls = [];
    for (const name of list) window.__frameProbe.setAction(name, (...args) => { window.__calls.push(name); return args[0]; });
  }, names);
}

export function actionCalls(page) {
  return page.evaluate(() => window.__calls.splice(0));
}
