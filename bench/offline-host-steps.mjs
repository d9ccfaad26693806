// Steps shared by the host download benchmarks: start-up, the area (a drag of ±dx/±dy px
// around the map's middle) and the zooms.
import { selectDownloadArea } from '../tests/e2e/host/host-harness.js';

export const poll = async (host, body, everyMs = 20) => {
  for (;;) {
    const v = await host.exec(body);
    if (v) return v;
    await new Promise((r) => setTimeout(r, everyMs));
  }
};

export async function openAndSelect(host, { dx = 120, dy = 80, zMin = 9, zMax = 13 } = {}) {
  await poll(host, 'return document.documentElement.dataset.startup === "done"');
  // The first-start introduction comes 500 ms after the start-up; closed, it stays away.
  await poll(host, 'return !!document.getElementById("onboarding-start")');
  await host.exec('document.getElementById("onboarding-start").click()');
  await selectDownloadArea(host, { half: [dx, dy], zoomMin: zMin, zoomMax: zMax });
}

// Sets the zooms; resolves to the estimated count of positions.
export async function setZooms(host, zMin, zMax) {
  return host.exec(`
    const z = (id, v) => { const s = document.getElementById(id); s.value = v; s.dispatchEvent(new Event('change')); };
    z('dl-zoom-min', '${zMin}'); z('dl-zoom-max', '${zMax}');
    return Number(document.getElementById('dl-est-tiles').textContent.replace(/\\D/g, ''));`);
}

// Clicks "Скачать" and waits for the saved toast; resolves to { sec, saved }.
export async function downloadUntilSaved(host, everyMs = 20) {
  const t0 = Date.now();
  await host.exec('document.getElementById("dl-start").click()');
  await poll(host, 'return document.getElementById("toast").textContent.startsWith("✅ Сохранено")', everyMs);
  const sec = (Date.now() - t0) / 1000;
  const saved = Number(/\((\d+) тайлов\)/.exec(await host.exec('return document.getElementById("toast").textContent'))[1]);
  return { sec, saved };
}
