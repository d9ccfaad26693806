// The report as one stand-alone HTML document: cards, the legs table, the missed КП, and
// after the table the speed profile and a small map of the race line as inline SVG. No
// script and nothing fetched: the file a navigator sends round opens anywhere as it is.
// Every name and label is escaped.
import { escapeHtml } from '../core/text.js';
import { rrFmtTime, rrFmtSpeed, rrFmtDist, rrFmtMetres, shortDate } from './format.js';
import { racePoints, legRows, LEG_HEADERS, COLOR_GREEN, COLOR_RED, COLOR_BLUE } from './views-core.js';

const STYLE = `body{font-family:sans-serif;background:#1a1a2e;color:#e0e0e0;padding:20px;max-width:900px;margin:0 auto}
table{width:100%;border-collapse:collapse;margin:16px 0}
th,td{padding:6px 10px;border:1px solid #333;text-align:left;font-size:13px}
th{background:#2a2a4a}
tr.fast{border-left:3px solid #4adf7a}
tr.slow{border-left:3px solid #e07070}
.card{display:inline-block;background:#2a2a4a;border-radius:6px;padding:8px 16px;margin:4px;text-align:center}
.card-label{font-size:10px;color:#888;text-transform:uppercase}
.card-val{font-size:18px;font-weight:bold;margin-top:4px}
h3{font-size:14px;color:#9ab8d0;margin:20px 0 6px}
svg{display:block;background:#16213e;border-radius:6px}
svg text{font-family:sans-serif}`;

const card = (label, value) => `<div class="card"><div class="card-label">${escapeHtml(label)}</div><div class="card-val">${escapeHtml(value)}</div></div>`;

// At most `max` of the points, evenly spread, the first and last kept; within each
// stretch the fastest point stays, so peaks show on the profile.
function thin(points, max, weight = () => 0) {
  if (points.length <= max) return points;
  const out = [points[0]];
  const per = (points.length - 2) / (max - 2);
  for (let b = 0; b < max - 2; b++) {
    const from = 1 + Math.floor(b * per);
    const to = Math.max(from + 1, 1 + Math.floor((b + 1) * per));
    let best = points[from];
    for (let k = from; k < to; k++) if (weight(points[k]) > weight(best)) best = points[k];
    out.push(best);
  }
  out.push(points[points.length - 1]);
  return out;
}

const num = (v) => (Math.round(v * 10) / 10).toString();

// A plain document has no text metrics: a generous width per character, so a label that
// might not fit right of its mark goes to the left of it instead of past the picture's edge.
const GLYPH_EM = 0.7;

/** dx (and the anchor) of a label `gap` beside x: right when it fits before `right`, else left. */
function labelSide(x, gap, text, fontSize, right) {
  const width = [...text].length * fontSize * GLYPH_EM;
  return x + gap + width <= right ? `dx="${gap}"` : `dx="${-gap}" text-anchor="end"`;
}

/** The speed profile: speed (km/h) over distance (km), with a dashed line at each taken КП. */
function speedProfileSvg(report, race = racePoints(report)) {
  const W = 860;
  const H = 200;
  const pad = { l: 40, r: 10, t: 10, b: 24 };
  const maxX = race.length ? race[race.length - 1].x || 1 : 1;
  let maxY = 1;
  for (const p of race) if (p.y > maxY) maxY = p.y;
  const sx = (x) => pad.l + (x / maxX) * (W - pad.l - pad.r);
  const sy = (y) => H - pad.b - (y / maxY) * (H - pad.t - pad.b);
  const line = thin(race, 1200, (p) => p.y).map((p) => `${num(sx(p.x))},${num(sy(p.y))}`).join(' ');
  const cps = report.hitCPs
    .filter((cp) => cp.trackIdx >= report.raceStartIdx && cp.trackIdx <= report.raceEndIdx)
    .map((cp) => {
      const x = sx(race[cp.trackIdx - report.raceStartIdx].x);
      const side = labelSide(x, 2, cp.label, 9, W);
      return `<line x1="${num(x)}" y1="${pad.t}" x2="${num(x)}" y2="${H - pad.b}" stroke="rgba(255,255,255,0.3)" stroke-dasharray="4,4"/>`
        + `<text x="${num(x)}" y="${pad.t + 9}" font-size="9" fill="#9ab8d0" ${side}>${escapeHtml(cp.label)}</text>`;
    }).join('');
  const axes = `<text x="${pad.l - 4}" y="${pad.t + 8}" font-size="9" fill="#5a7aaa" text-anchor="end">${num(maxY)}</text>`
    + `<text x="${pad.l - 4}" y="${H - pad.b}" font-size="9" fill="#5a7aaa" text-anchor="end">0</text>`
    + `<text x="${W - pad.r}" y="${H - 6}" font-size="9" fill="#5a7aaa" text-anchor="end">${escapeHtml(maxX.toFixed(2))} км</text>`
    + `<text x="${pad.l}" y="${H - 6}" font-size="9" fill="#5a7aaa">км/ч</text>`;
  return `<svg xmlns="http://www.w3.org/2000/svg" class="rr-speed-profile" viewBox="0 0 ${W} ${H}" width="100%" role="img" aria-label="Скорость (км/ч)">`
    + `<line x1="${pad.l}" y1="${H - pad.b}" x2="${W - pad.r}" y2="${H - pad.b}" stroke="#2a4a7a"/>`
    + `${axes}${cps}<polyline fill="none" stroke="${COLOR_GREEN}" stroke-width="1.5" points="${line}"/></svg>`;
}

/** A small map: the race line, taken КП in blue and missed КП in red, with their labels. */
function raceMapSvg(report) {
  const W = 860;
  const H = 420;
  const pad = 30;
  const pts = report.track.points.slice(report.raceStartIdx, report.raceEndIdx + 1);
  const missed = report.cpHits.filter((c) => !c.hit).map((c) => ({ cp: c, p: report.route.points[c.cpIdx] }));
  const taken = report.hitCPs.map((c) => ({ cp: c, p: report.track.points[c.trackIdx] }));
  const all = [...pts, ...missed.map((m) => m.p)];
  if (!all.length) return '';
  let s = Infinity; let n = -Infinity; let w = Infinity; let e = -Infinity;
  for (const p of all) {
    if (p.lat < s) s = p.lat;
    if (p.lat > n) n = p.lat;
    if (p.lng < w) w = p.lng;
    if (p.lng > e) e = p.lng;
  }
  // Equirectangular at the middle latitude: true enough for the extent of one race.
  const k = Math.cos(((s + n) / 2) * (Math.PI / 180));
  const spanX = Math.max((e - w) * k, 1e-9);
  const spanY = Math.max(n - s, 1e-9);
  const scale = Math.min((W - 2 * pad) / spanX, (H - 2 * pad) / spanY);
  const ox = (W - spanX * scale) / 2;
  const oy = (H - spanY * scale) / 2;
  const px = (p) => num(ox + (p.lng - w) * k * scale);
  const py = (p) => num(H - oy - (p.lat - s) * scale);
  const line = thin(pts, 2000).map((p) => `${px(p)},${py(p)}`).join(' ');
  const mark = ({ p }, color, text) => `<circle cx="${px(p)}" cy="${py(p)}" r="5" fill="${color}" stroke="#fff" stroke-width="1"/>`
    + `<text x="${px(p)}" y="${py(p)}" ${labelSide(Number(px(p)), 8, text, 11, W)} dy="-6" font-size="11" fill="${color}">${escapeHtml(text)}</text>`;
  return `<svg xmlns="http://www.w3.org/2000/svg" class="rr-race-map" viewBox="0 0 ${W} ${H}" width="100%" role="img" aria-label="Карта гонки">`
    + `<polyline fill="none" stroke="${COLOR_GREEN}" stroke-width="2.5" stroke-linejoin="round" points="${line}"/>`
    + taken.map((t) => mark(t, COLOR_BLUE, t.cp.label)).join('')
    + missed.map((m) => mark(m, COLOR_RED, '✕ ' + m.cp.label)).join('')
    + '</svg>';
}

/** The whole document; `now` gives the footer's date. */
export function buildReportHtml(report, now = new Date()) {
  const o = report.overall;
  const trackName = escapeHtml(report.track.name);
  const cards = [
    card('Дистанция', rrFmtDist(o.dist) + ' км'),
    card('Время', rrFmtTime(report.raceTimeSec)),
    card('В движении', rrFmtTime(o.moveTime)),
    card('Стоянки', rrFmtTime(o.stopTime)),
    card('Ср. скорость', rrFmtSpeed(o.avgSpeed) + ' км/ч'),
    card('Макс. скорость', rrFmtSpeed(o.maxSpeed) + ' км/ч'),
    card('Набор ↑', rrFmtMetres(o.elevGain) + ' м'),
  ].join('\n');
  const rows = legRows(report).map(({ seg, pace, cells }) => {
    const tds = cells.map((c, k) => `<td>${escapeHtml(k === 1 ? seg.fromLabel + '→' + seg.toLabel : c)}</td>`).join('');
    return `<tr${pace ? ` class="${pace}"` : ''}>${tds}</tr>`;
  }).join('\n');
  const missed = report.missedCPs.length ? `<p>Пропущенные КП: ${escapeHtml(report.missedCPs.join(', '))}</p>\n` : '';
  const race = racePoints(report);
  return `<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<title>Race Report: ${trackName}</title>
<style>
${STYLE}
</style>
</head>
<body>
<h1>Race Report</h1>
<h2>${trackName} × ${escapeHtml(report.route.name)}</h2>
${cards}
<table>
<thead><tr>${LEG_HEADERS.map((t) => `<th>${escapeHtml(t)}</th>`).join('')}</tr></thead>
<tbody>
${rows}
</tbody>
</table>
<h3>Скорость (км/ч)</h3>
${speedProfileSvg(report, race)}
<h3>Карта гонки</h3>
${raceMapSvg(report)}
${missed}<p style="color:#666;font-size:11px;margin-top:20px">Kestrune Desktop · ${shortDate(now)}</p>
</body>
</html>
`;
}

