// The frame probe page for the frame's browser tests: the page's own template and
// style with a bundle whose entry is frame-probe-entry.js, so a test can call
// qvlConfirm, openModal, setAction … of the very page it drives. Served beside the
// built page as /frame-probe.html.
import { startProbePage } from './probe-page.js';

// browser: the object from useBrowser(); options as for startPage. The introduction
// is marked done unless the test's storage says otherwise. Does not wait for the end
// of the start-up (some tests look at it).
export function startProbe(browser, t, options = {}) {
  return startProbePage(browser, t, 'frame', options, { waitStartup: false });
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
