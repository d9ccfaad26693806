// Checks the screenshot tests share: windows at rest before a screenshot, and windows
// that lie wholly inside the page.
import assert from 'node:assert/strict';

// Finishes every running animation that has an end (a window's entry slide, a fade),
// so the screenshot shows where it comes to rest.
export async function settleAnimations(page) {
  await page.evaluate(() => { for (const a of document.getAnimations()) if (a.effect.getComputedTiming().endTime !== Infinity) a.finish(); });
}

export async function assertInsidePage(page, sel) {
  const ok = await page.$eval(sel, (e) => {
    const r = e.getBoundingClientRect();
    return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
  });
  assert.equal(ok, true, `${sel} leaves the page`);
}
