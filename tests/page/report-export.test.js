// The exported report: the specified parts in order, the inline speed profile and map,
// names escaped everywhere, nothing that runs or fetches.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EARTH_RADIUS_M } from '../../page/core/geo.js';
import { buildRaceReport } from '../../page/report/analysis.js';
import { buildReportHtml } from '../../page/report/export-html.js';

const DEG_PER_M = 180 / Math.PI / EARTH_RADIUS_M;
const at = (m) => ({ lat: 55 + m * DEG_PER_M, lng: 37 });
const T0 = Date.UTC(2024, 4, 1, 7, 0, 0);

function race(trackName, labels) {
  // 0..1200 m at 10 m/s, faster on the last 400 m; КП every 400 m, the third 5 km off
  const rows = [];
  let sec = 0;
  for (let m = 0; m <= 1200; m += 100) {
    rows.push([m, sec]);
    sec += m >= 800 ? 5 : 10;
  }
  const track = { id: 1, name: trackName, points: rows.map(([m]) => at(m)), pointsData: rows.map(([, s]) => ({ time: new Date(T0 + s * 1000).toISOString(), ele: 100 + s / 10 })) };
  const route = { id: 1, name: 'Круг & <b>', points: [0, 400, 5000, 800, 1200].map(at), labels };
  return buildRaceReport(track, route, 30).report;
}

test('parts in order, legs without spaces round the arrow, fast and slow rows', () => {
  const html = buildReportHtml(race('Утро', []), new Date(2024, 4, 7, 12, 0));
  const parts = ['<title>Race Report: Утро</title>', '<style>', '<h1>Race Report</h1>', '<h2>Утро × Круг &amp; &lt;b&gt;</h2>',
    '<div class="card"><div class="card-label">Дистанция</div><div class="card-val">1.20 км</div></div>',
    '<div class="card-label">Время</div>', '<div class="card-label">Набор ↑</div>', '<table>', '<th>Эфф.</th>',
    '<td>КП1→КП2</td>', '<td>КП4→КП5</td>', '</table>', 'class="rr-speed-profile"', 'class="rr-race-map"',
    '<p>Пропущенные КП: КП3</p>', 'Kestrune Desktop · 07.05.2024</p>'];
  let from = 0;
  for (const p of parts) {
    const i = html.indexOf(p, from);
    assert.ok(i >= 0, `${p} missing or out of order`);
    from = i;
  }
  assert.equal((html.match(/<div class="card">/g) || []).length, 7);
  // legs 10 m/s, 10 m/s, 20 m/s: mean 13.3; the last is fast, the others slow
  assert.deepEqual([...html.matchAll(/<tr( class="(\w+)")?><td>\d/g)].map((m) => m[2] || ''), ['slow', 'slow', 'fast']);
  assert.match(html, /<td>КП2→КП4<\/td><td>0\.40 км<\/td><td>0:40<\/td><td>36\.0<\/td><td>—<\/td><td>\+4м<\/td><td>100%<\/td>/);
  assert.ok(!/<script|<link|<img|src=|href=|url\(|@import/i.test(html));
});

test('names and labels are escaped in the title, headings, table, profile and map', () => {
  const evil = '<img src=x onerror=alert(1)>';
  const html = buildReportHtml(race('</title><script>alert(1)</script>', [evil, 'A&B', '"q"', "it's", '<svg onload=x>']));
  assert.ok(!html.includes('<script'));
  assert.ok(!html.includes(evil));
  assert.ok(!html.includes('<svg onload'));
  assert.ok(html.includes('<title>Race Report: &lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;</title>'));
  assert.ok(html.includes('<td>&lt;img src=x onerror=alert(1)&gt;→A&amp;B</td>'));
  // the labels in the SVG parts are text as well
  assert.ok(html.includes('fill="#9ab8d0" dx="2">A&amp;B</text>'));
  assert.ok(html.includes('>✕ &lt;svg onload=x&gt;</text>') === false); // КП5 is taken
  assert.ok(html.includes('>✕ &quot;q&quot;</text>'));
  assert.equal((html.match(/<svg /g) || []).length, 2);
});

test('the speed profile tops out at the card of the top speed', () => {
  // Recorded 60 km/h on the way into the first КП, which is not part of the race.
  const kmh = [60, 60, 40.9, 40, 60];
  const track = { id: 1, name: 'T', points: [0, 100, 200, 300, 400].map(at),
    pointsData: kmh.map((v, k) => ({ time: new Date(T0 + k * 9000).toISOString(), speed: v / 3.6 })) };
  const route = { id: 1, name: 'R', points: [100, 300].map(at), labels: [] };
  const html = buildReportHtml(buildRaceReport(track, route, 10).report);
  assert.ok(html.includes('<div class="card-label">Макс. скорость</div><div class="card-val">40.9 км/ч</div>'));
  const top = html.match(/<svg[^>]*rr-speed-profile.*?text-anchor="end">([\d.]+)<\/text>/)[1];
  assert.equal(top, '40.9');
});
