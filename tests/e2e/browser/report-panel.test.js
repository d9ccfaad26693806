// The race report in Chromium on a generated race (8 КП, two stops, КП5 missed): the
// dialog, the panel's texts and table, both charts with their КП lines, the timeline, the
// map overlays and the cursor, zooming to a leg, closing, the exported file (opened again
// with no request and no script), and names with markup kept as text throughout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { useBrowser, SCREENSHOT_DIR } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { downloadOf } from './files-probe.js';
import { startProbePage, NO_TILES } from './probe-page.js';
import { addRace, TRACK_NAME, ROUTE_NAME, LABELS } from './report-race.js';
import { buildRaceReport } from '../../../page/report/analysis.js';
import { buildReportHtml } from '../../../page/report/export-html.js';

const browser = useBrowser();

// Four КП 1 km apart along a parallel, driven at 10 m/s; the last one labelled long.
function eastwardRace() {
  const at = (k) => ({ lat: 55, lng: 37 + k * 0.0157 });
  const points = Array.from({ length: 31 }, (_, k) => at(k / 10));
  const pointsData = points.map((_, k) => ({ time: new Date(Date.UTC(2024, 4, 1, 7, 0, 10 * k)).toISOString() }));
  const route = { id: 1, name: 'R', points: [0, 1, 2, 3].map(at), labels: ['Старт', 'КП2', 'КП3', 'Финиш у моста'] };
  return buildRaceReport({ id: 1, name: 'T', points, pointsData }, route, 30).report;
}
const start = (t) => startProbePage(browser, t, 'report', {}, { defaults: NO_TILES });
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));

async function openDialog(page) {
  await page.click('#lbl-tracks');
  await page.click('#track-rr-btn');
  await page.waitForSelector('#modal-race-report.open');
}

async function generate(page) {
  await openDialog(page);
  await page.click('#rr-generate-btn');
  await page.waitForSelector('#race-report-panel:not([hidden])');
}

test('refusals keep the dialog open; the lists offer only timed tracks', async (t) => {
  const app = await start(t);
  const { page } = app;
  await recordToasts(page);
  await openDialog(page);
  // The manual start time (three clock fields) lies inside the dialog at 1280 × 800.
  const clockOut = await page.$eval('#modal-race-report .modal', (m) => m.querySelector('#rr-start-s').getBoundingClientRect().right
    > m.getBoundingClientRect().right);
  assert.equal(clockOut, false);
  assert.deepEqual(await texts(page, '#rr-select-track option'), ['Нет треков с таймштампами']);
  assert.deepEqual(await texts(page, '#rr-select-route option'), ['Нет маршрутов']);
  await page.click('#rr-generate-btn');
  assert.deepEqual(await toastsShown(page), ['Выберите трек с таймштампами']);
  assert.ok(await page.isVisible('#modal-race-report.open'));

  await addRace(page);
  await page.fill('#rr-start-h', '7');
  await page.click('#rr-cancel-btn');
  assert.equal(await page.isVisible('#modal-race-report.open'), false);
  await openDialog(page);
  assert.equal((await texts(page, '#rr-select-track option')).length, 1);
  assert.match((await texts(page, '#rr-select-track option'))[0], /^<b>Гонка<\/b> 1\/2 & "ночь" \(\d+\.\d км\)$/);
  assert.deepEqual(await texts(page, '#rr-select-route option'), [`${ROUTE_NAME} (8 КП)`]);
  assert.equal(await page.inputValue('#rr-start-h'), '7'); // the clock keeps its value
  assert.equal(await page.$$eval('#modal-race-report b, #modal-race-report img', (e) => e.length), 0);
  // far from every КП: none taken
  await page.fill('#rr-cp-radius', '-5');
  await page.click('#rr-generate-btn');
  assert.deepEqual(await toastsShown(page), ['Трек не проходит через КП маршрута. Увеличьте радиус.']);
  assert.ok(await page.isVisible('#modal-race-report.open'));
  assert.equal(await page.getAttribute('#race-report-panel', 'hidden'), '');
  // a new opening sets the radius back to 30
  await page.click('#rr-cancel-btn');
  await openDialog(page);
  assert.equal(await page.inputValue('#rr-cp-radius'), '30');
  assert.deepEqual(app.errors, []);
});

test('"Сформировать" shows the race above the panel; the record lists over it close', async (t) => {
  const app = await start(t);
  const { page } = app;
  await addRace(page);
  await page.evaluate(() => window.__rr.store.map.setView([48, 10], 6));
  const drag = async (id, dx, dy) => {
    const at = await page.$eval(`#${id} .modal-header`, (e) => { const r = e.getBoundingClientRect(); return { x: r.left + 40, y: r.top + 10 }; });
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.mouse.move(at.x + dx, at.y + dy, { steps: 4 });
    await page.mouse.up();
  };
  // files at the left edge, beside the race; routes moved over the map's middle, where the
  // race will be; waypoints dragged down to the page's foot, where the panel will be
  await page.click('#btn-files');
  await page.click('#lbl-routes');
  await drag('modal-routes', -300, 0);
  await page.click('#lbl-wpts');
  await drag('modal-wpts', 0, 2000);
  await generate(page);

  const view = await page.evaluate(() => {
    const { store, report } = window.__rr;
    const map = store.map;
    const { raceStartIdx, raceEndIdx, track, route } = report.rr.data;
    const size = map.getSize();
    const inside = (p) => { const c = map.latLngToContainerPoint(p); return c.x >= 0 && c.y >= 0 && c.x <= size.x && c.y <= size.y; };
    const mapBox = map.getContainer().getBoundingClientRect();
    const panelBox = document.getElementById('race-report-panel').getBoundingClientRect();
    return {
      race: track.points.slice(raceStartIdx, raceEndIdx + 1).every(inside),
      cps: route.points.every(inside),
      labels: [...document.querySelectorAll('.rr-map-label')].every((e) => {
        const r = e.getBoundingClientRect();
        return r.left >= mapBox.left && r.right <= mapBox.right && r.top >= mapBox.top && r.bottom <= mapBox.bottom;
      }),
      // the map ends where the panel begins, and the race fills it
      mapAbovePanel: mapBox.bottom <= panelBox.top + 1,
      zoom: map.getZoom(),
      open: [...document.querySelectorAll('.modal-overlay.open')].map((e) => e.id),
    };
  });
  // the tracks window the report was asked from covered the race as well
  assert.deepEqual(view, { race: true, cps: true, labels: true, mapAbovePanel: true, zoom: view.zoom, open: ['modal-wpts', 'modal-files'] });
  assert.ok(view.zoom >= 12, `zoom ${view.zoom}`);
  await app.screenshot('report-race-shown');
  assert.deepEqual(app.errors, []);
});

test('panel, charts, timeline, overlays, zoom, export and close on a generated race', async (t) => {
  const app = await start(t);
  const { page } = app;
  await recordToasts(page);
  await addRace(page);
  await generate(page);
  assert.equal(await page.isVisible('#modal-race-report.open'), false);

  assert.equal(await page.textContent('#rr-header-info'), `${TRACK_NAME} × ${ROUTE_NAME} · 7/8 КП`);
  assert.equal(await page.$eval('#race-report-panel', (e) => e.offsetHeight), 280);
  const cards = await page.$$eval('#rr-overview .rr-card', (els) => els.map((e) => [e.querySelector('.rr-card-label').textContent, e.querySelector('.rr-card-val').textContent]));
  assert.deepEqual(cards.map((c) => c[0]), ['Дистанция', 'Время гонки', 'В движении', 'Стоянки', 'Ср. скорость', 'Ср. в движении', 'Макс. скорость', 'Набор ↑', 'Сброс ↓', 'Пропущено КП']);
  const card = Object.fromEntries(cards);
  assert.equal(card['Стоянки'], '4:30'); // 180 s + 90 s
  assert.equal(card['Пропущено КП'], 'КП5');
  assert.match(card['Дистанция'], /^\d+\.\d\d км$/);
  assert.match(card['Время гонки'], /^\d+:\d\d$/);
  assert.match(card['Макс. скорость'], /^\d+\.\d км\/ч$/);

  // legs: КП4 → КП6 runs over the missed КП5; the fast last legs are marked
  const rows = await page.$$eval('#rr-segments-table tbody tr', (trs) => trs.map((tr) => ({ cls: tr.className, title: tr.title, cells: [...tr.cells].map((c) => c.textContent) })));
  assert.deepEqual(await texts(page, '#rr-segments-table th'), ['#', 'Участок', 'Расст.', 'Время', 'Ср.V', 'Стоянки', 'Набор↑', 'Эфф.']);
  assert.deepEqual(rows.map((r) => r.cells[1]), [
    `${LABELS[0]} → ${LABELS[1]}`, `${LABELS[1]} → ${LABELS[2]}`, `${LABELS[2]} → КП4`, 'КП4 → КП6', 'КП6 → КП7', 'КП7 → Финиш']);
  assert.deepEqual(rows.map((r) => r.cls), ['', 'slow', '', '', 'slow', 'fast']);
  assert.equal(rows[1].cells[5], '3:00');
  assert.equal(rows[4].cells[5], '1:30');
  assert.equal(rows[0].cells[5], '—');
  assert.ok(rows.every((r) => r.title === 'Клик — показать на карте'));
  assert.equal(await page.$$eval('#race-report-panel b, #race-report-panel i, #race-report-panel img, #race-report-panel script', (e) => e.length), 0);

  // charts: built when their tab shows, one КП line per taken КП
  await page.click('#rr-tab-charts');
  assert.equal(await page.isVisible('#rr-segments-table'), false);
  // rebuilt once the tab shows, at the size of the now visible area
  await page.waitForFunction(() => {
    const { chartSpeed, chartSeg } = window.__rr.report.rr;
    return chartSpeed && chartSeg && chartSpeed.canvas.offsetHeight >= 120 && chartSeg.canvas.offsetWidth > 200;
  });
  const chart = await page.evaluate(() => {
    const { chartSpeed, chartSeg } = window.__rr.report.rr;
    const ann = chartSpeed.options.plugins.annotation.annotations;
    return {
      lines: Object.values(ann).map((a) => [a.type, a.label.content, a.borderDash]),
      series: chartSpeed.data.datasets[0].label,
      bars: chartSeg.data.labels,
      colors: chartSeg.data.datasets[0].backgroundColor,
      height: chartSpeed.canvas.offsetHeight,
    };
  });
  assert.deepEqual(chart.lines.map((l) => l[1]), LABELS.filter((l) => l !== 'КП5'));
  assert.ok(chart.lines.every((l) => l[0] === 'line' && l[2].join() === '4,4'));
  assert.equal(chart.series, 'Скорость (км/ч)');
  assert.deepEqual(chart.bars, [`${LABELS[0]}→${LABELS[1]}`, `${LABELS[1]}→${LABELS[2]}`, `${LABELS[2]}→КП4`, 'КП4→КП6', 'КП6→КП7', 'КП7→Финиш']);
  assert.ok(chart.height >= 120);

  // hovering the speed chart puts the cursor on the track point under the pointer
  const box = await page.$eval('#rr-chart-speed', (c) => { const r = c.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });
  await page.mouse.move(box.x + box.w * 0.6, box.y + box.h / 2);
  await page.waitForFunction(() => window.__rr.report.rr.cursorMarker);
  const cursor = await page.evaluate(() => {
    const { store, report } = window.__rr;
    const ll = report.rr.cursorMarker.getLatLng();
    const idx = store.tracks[0].points.findIndex((p) => p.lat === ll.lat && p.lng === ll.lng);
    return { idx, onMap: store.map.hasLayer(report.rr.cursorMarker), tip: document.querySelector('#rr-chart-speed') !== null };
  });
  assert.ok(cursor.idx > 0 && cursor.onMap);
  // the tooltip of the first race point: zero speed reads 0.0
  const tip = await page.evaluate(() => {
    const c = window.__rr.report.rr.chartSpeed;
    const item = { raw: c.data.datasets[0].data[0] };
    const cb = c.options.plugins.tooltip.callbacks;
    return [cb.title([item]), cb.label(item)];
  });
  assert.deepEqual(tip, ['0 км', 'Скорость: 0.0 км/ч']);

  // timeline: drive, stand 3 min, drive, stand 90 s, drive; КП labels below
  await page.click('#rr-tab-timeline');
  const tl = await page.$$eval('#rr-timeline-bar > div', (els) => els.map((e) => [e.className, e.querySelector('.rr-tl-tip').textContent]));
  assert.deepEqual(tl.map((x) => x[0]).filter((c, k, a) => c !== a[k - 1]), ['rr-tl-move', 'rr-tl-stop', 'rr-tl-move', 'rr-tl-stop', 'rr-tl-move']);
  assert.deepEqual(tl.filter((x) => x[0] === 'rr-tl-stop').map((x) => x[1]), ['Стоянка 3:00', 'Стоянка 1:30']);
  assert.deepEqual(await texts(page, '#rr-timeline-labels .rr-tl-cp'), LABELS.filter((l) => l !== 'КП5'));
  await page.hover('#rr-timeline-bar > .rr-tl-stop');
  assert.ok(await page.isVisible('#rr-timeline-bar > .rr-tl-stop .rr-tl-tip'));

  // map: line pieces, two stops, seven КП times, one missed КП
  const map = await page.evaluate(() => {
    const { report } = window.__rr;
    const layers = report.rr.overlays;
    return {
      // pieces of one colour share a layer of several parts
      lines: layers.filter((l) => l.getLatLngs).reduce((n, l) => n + l.getLatLngs().length, 0),
      colors: layers.filter((l) => l.getLatLngs).map((l) => l.options.color),
      stops: layers.filter((l) => l.getRadius && l.getRadius() === 8).length,
      times: [...document.querySelectorAll('.rr-cp-time')].map((e) => e.textContent),
      missed: [...document.querySelectorAll('.rr-cp-missed')].map((e) => e.textContent),
      markup: document.querySelectorAll('.leaflet-marker-pane b, .leaflet-marker-pane script, .leaflet-marker-pane img').length,
    };
  });
  const points = await page.evaluate(() => window.__rr.store.tracks[0].points.length);
  assert.equal(map.lines, Math.ceil((points - 1) / 5));
  assert.equal(map.stops, 2);
  assert.deepEqual(map.times.map((s) => s.replace(/ \d\d:\d\d:\d\d$/, '')), LABELS.filter((l) => l !== 'КП5'));
  assert.equal(map.times[0], 'Старт 10:00:00'); // 07:00 UTC in Moscow
  assert.deepEqual(map.missed, ['✕ КП5']);
  assert.equal(map.markup, 0);
  // a stop marker's popup
  const popup = await page.evaluate(() => {
    const stop = window.__rr.report.rr.overlays.find((l) => l.getRadius && l.getRadius() === 8);
    stop.openPopup();
    return document.querySelector('.leaflet-popup-content').innerHTML;
  });
  assert.equal(popup, '<div class="rr-stop-popup"><b>Стоянка</b><br>3:00</div>');

  // zoom to a leg: the table row of leg 4 fits the map to its points
  await page.click('#rr-tab-segments');
  await page.click('#rr-segments-table tbody tr:nth-child(4)');
  // the view ends up on the leg (the zoom may animate)
  await page.waitForFunction(() => {
    const { store, report } = window.__rr;
    const seg = report.rr.data.segments[3];
    const b = store.map.getBounds();
    const run = store.tracks[0].points.slice(seg.fromIdx, seg.toIdx + 1);
    return run.every((p) => b.contains(p)) && b.getNorth() - b.getSouth() < 0.06;
  });

  // export: one HTML file named by the rule, names escaped, the speed profile and map inline
  const file = await downloadOf(page, '#rr-export-btn');
  assert.equal(file.name, 'report__b_Гонка__b__1_2____ночь_.html');
  assert.deepEqual(await toastsShown(page), ['✓ Отчёт сохранён']);
  assert.match(file.text, /<title>Race Report: &lt;b&gt;Гонка&lt;\/b&gt; 1\/2 &amp; &quot;ночь&quot;<\/title>/);
  assert.ok(file.text.includes('<h2>&lt;b&gt;Гонка&lt;/b&gt; 1/2 &amp; &quot;ночь&quot; × &lt;i&gt;Маршрут&lt;/i&gt; &lt;img src=x&gt;</h2>'));
  assert.ok(file.text.includes('<td>КП4→КП6</td>'));
  assert.ok(file.text.includes('<td>&lt;script&gt;x&lt;/script&gt;→КП4</td>'));
  assert.ok(file.text.includes('<p>Пропущенные КП: КП5</p>'));
  assert.match(file.text, /Kestrune Desktop · \d\d\.\d\d\.\d{4}/);
  const order = ['<h1>Race Report</h1>', '<div class="card">', '<table>', 'class="rr-speed-profile"', 'class="rr-race-map"', 'Пропущенные КП', 'Kestrune Desktop ·'];
  const at = order.map((s) => file.text.indexOf(s));
  assert.deepEqual([...at].sort((a, b) => a - b), at, `order of the parts: ${at}`);
  assert.ok(at.every((i) => i >= 0));

  // opened on its own: renders, asks for nothing, runs nothing
  const viewer = await app.context.newPage();
  const asked = [];
  await viewer.route('**/*', (route) => { asked.push(route.request().url()); return route.abort(); });
  await viewer.setContent(file.text);
  const shown = await viewer.evaluate(() => ({
    scripts: document.scripts.length,
    handlers: [...document.querySelectorAll('*')].filter((e) => [...e.attributes].some((a) => /^on/i.test(a.name))).length,
    cards: document.querySelectorAll('.card').length,
    rows: document.querySelectorAll('tbody tr').length,
    fast: document.querySelectorAll('tr.fast').length,
    svgs: document.querySelectorAll('svg').length,
    cpMarks: document.querySelectorAll('.rr-race-map circle').length,
  }));
  assert.deepEqual(shown, { scripts: 0, handlers: 0, cards: 7, rows: 6, fast: 1, svgs: 2, cpMarks: 8 });
  assert.deepEqual(asked, []);
  // every label of the profile and the map lies inside its picture, the last КП's as well;
  // on this race and on one driven eastwards, whose last КП is the map's right edge
  await viewer.setViewportSize({ width: 1000, height: 1400 });
  const labelsCut = () => viewer.$$eval('svg text', (els) => els.filter((e) => {
    const box = e.getBoundingClientRect();
    const pic = e.ownerSVGElement.getBoundingClientRect();
    return box.left < pic.left || box.right > pic.right || box.top < pic.top || box.bottom > pic.bottom;
  }).map((e) => e.textContent));
  await mkdir(SCREENSHOT_DIR, { recursive: true });
  await viewer.screenshot({ path: path.join(SCREENSHOT_DIR, 'report-export.png'), fullPage: true });
  assert.deepEqual(await labelsCut(), []);
  await viewer.setContent(buildReportHtml(eastwardRace()));
  await viewer.screenshot({ path: path.join(SCREENSHOT_DIR, 'report-export-east.png'), fullPage: true });
  assert.deepEqual(await labelsCut(), []);
  await viewer.close();

  await app.screenshot('report-panel');
  await page.click('#rr-tab-charts');
  await page.waitForFunction(() => window.__rr.report.rr.chartSpeed?.canvas.offsetHeight >= 120);
  await page.mouse.move(box.x + box.w * 0.4, box.y + box.h / 2);
  await app.screenshot('report-charts');

  // the handle on the top edge sets the height, from 150 px to 70 % of the window
  const drag = async (dy) => {
    const handle = await page.$eval('#rr-resize-handle', (e) => { const r = e.getBoundingClientRect(); return { x: r.left + 200, y: r.top + 2 }; });
    await page.mouse.move(handle.x, handle.y);
    await page.mouse.down();
    await page.mouse.move(handle.x, handle.y + dy, { steps: 4 });
    await page.mouse.up();
    return page.$eval('#race-report-panel', (e) => e.offsetHeight);
  };
  assert.equal(await drag(-100), 380);
  assert.equal(await drag(400), 150);
  assert.equal(await drag(-700), 560);
  assert.equal(await page.$eval('#rr-resize-handle', (e) => getComputedStyle(e).cursor), 'ns-resize');

  // closing drops the panel, the charts, the overlays and the cursor
  await page.click('#rr-close-btn');
  const closed = await page.evaluate(() => {
    const { rr } = window.__rr.report;
    return { hidden: document.getElementById('race-report-panel').hidden, data: rr.data, charts: [rr.chartSpeed, rr.chartSeg], overlays: rr.overlays.length, cursor: rr.cursorMarker, labels: document.querySelectorAll('.rr-map-label').length };
  });
  assert.deepEqual(closed, { hidden: true, data: null, charts: [null, null], overlays: 0, cursor: null, labels: 0 });
  assert.equal(await page.evaluate(() => window.__rr.report.rrExportHTML()), undefined);
  assert.deepEqual(app.errors, []);
});
