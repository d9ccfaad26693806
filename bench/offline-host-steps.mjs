// Steps shared by the host download benchmarks: start-up, the area (a drag of ±dx/±dy px
// around the map's middle) and the zooms.
export const poll = async (host, body, everyMs = 20) => {
  for (;;) {
    const v = await host.exec(body);
    if (v) return v;
    await new Promise((r) => setTimeout(r, everyMs));
  }
};

export async function openAndSelect(host, { dx = 120, dy = 80, zMin = 9, zMax = 13 } = {}) {
  await poll(host, 'return document.documentElement.dataset.startup === "done"');
  await host.exec('document.getElementById("onboarding-start")?.click()');
  await host.exec(`
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'd', code: 'KeyD', bubbles: true }));
    const map = document.getElementById('map');
    const r = map.getBoundingClientRect();
    const at = (type, dx, dy) => map.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, buttons: 1,
      clientX: r.left + r.width / 2 + dx, clientY: r.top + r.height / 2 + dy }));
    at('mousedown', -${dx}, -${dy}); at('mousemove', 0, 0); at('mousemove', ${dx}, ${dy}); at('mouseup', ${dx}, ${dy});
    document.getElementById('dl-layer-select').value = 'OpenTopoMap';
    document.getElementById('dl-layer-select').dispatchEvent(new Event('change'));`);
  await setZooms(host, zMin, zMax);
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
