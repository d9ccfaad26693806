// The pure rules behind the report's views: race points with distance and speed, the
// speed-coloured line pieces, fast and slow legs, the timeline intervals, the overview
// cards and the legs table rows. Plain records in, plain values out.
import { reportPrep, runPointSpeed } from './analysis.js';
import { rrFmtTime, rrFmtSpeed, rrFmtDist, rrFmtMetres } from './format.js';
import { cornersOf } from '../core/geo.js';

export const COLOR_BLUE = '#4a8adf';
export const COLOR_GREEN = '#4adf7a';
export const COLOR_RED = '#e07070';
const COLOR_AMBER = '#e0a050';

const PIECE_STEP = 5;
const FAST_FACTOR = 1.15;
const SLOW_FACTOR = 0.85;

/**
 * The race points raceStartIdx..raceEndIdx: track index, cumulative distance in km rounded
 * to 3 decimals, and speed in km/h by the rule of the race figures (the first point 0).
 */
export function racePoints(report, prep = reportPrep(report)) {
  const out = [];
  let metres = 0;
  const start = report.raceStartIdx;
  for (let i = start; i <= report.raceEndIdx; i++) {
    if (i > start) metres += prep.step[i];
    out.push({ i, x: Math.round(metres) / 1000, y: runPointSpeed(prep, start, i) * 3.6 });
  }
  return out;
}

/** [[south, west], [north, east]] of the race part of the track and every КП of the route. */
export function raceBounds(report) {
  const run = report.track.points.slice(report.raceStartIdx, report.raceEndIdx + 1);
  return cornersOf([...run, ...report.route.points]);
}

const mean = (xs) => (xs.length ? xs.reduce((a, b) => a + b, 0) / xs.length : 0);

/** Colour from #e07070 (slow) to #4adf7a at ratio 1. */
export function speedColor(r) {
  const mix = (a, b) => Math.round(a * (1 - r) + b * r);
  const hex = (v) => v.toString(16).padStart(2, '0');
  return '#' + hex(mix(224, 74)) + hex(mix(112, 223)) + hex(mix(112, 122));
}

/**
 * The race line in pieces of up to six points (offsets 0, 5, 10, ...; neighbours share a
 * point), each coloured by its mean speed against the top speed (at least 1 km/h).
 * speeds: km/h per race point. Returns [{ from, to, color }] as offsets, inclusive.
 */
export function linePieces(speeds) {
  let top = 1;
  for (const v of speeds) if (v > top) top = v;
  const last = speeds.length - 1;
  const pieces = [];
  for (let off = 0; off < last; off += PIECE_STEP) {
    const to = Math.min(off + PIECE_STEP, last);
    let sum = 0;
    for (let k = off; k <= to; k++) sum += speeds[k];
    const r = Math.min(sum / (to - off + 1) / top, 1);
    pieces.push({ from: off, to, color: speedColor(r) });
  }
  return pieces;
}

/** 'fast' above mean × 1.15, 'slow' below mean × 0.85, '' otherwise. */
export function paceClass(value, avg) {
  if (value > avg * FAST_FACTOR) return 'fast';
  if (value < avg * SLOW_FACTOR) return 'slow';
  return '';
}

/** The legs with their pace class against the mean of the legs' avgSpeed. */
export function legRows(report) {
  const avg = mean(report.segments.map((s) => s.avgSpeed));
  return report.segments.map((s) => ({
    seg: s,
    pace: paceClass(s.avgSpeed, avg),
    cells: [
      String(s.num),
      s.fromLabel + ' → ' + s.toLabel,
      rrFmtDist(s.dist) + ' км',
      rrFmtTime(s.totalTime),
      rrFmtSpeed(s.avgSpeed),
      s.stopTime > 0 ? rrFmtTime(s.stopTime) : '—',
      '+' + rrFmtMetres(s.elevGain) + 'м',
      s.efficiency.toFixed(0) + '%',
    ],
  }));
}

export const LEG_HEADERS = Object.freeze(['#', 'Участок', 'Расст.', 'Время', 'Ср.V', 'Стоянки', 'Набор↑', 'Эфф.']);

/** Bars of the leg chart: label, height in km/h (one decimal) and colour by their mean. */
export function legBars(report) {
  const values = report.segments.map((s) => Math.round(s.avgSpeed * 3.6 * 10) / 10);
  const avg = mean(values);
  const colors = { fast: COLOR_GREEN, slow: COLOR_RED, '': COLOR_AMBER };
  return report.segments.map((s, k) => ({
    seg: s,
    label: s.fromLabel + '→' + s.toLabel,
    value: values[k],
    color: colors[paceClass(values[k], avg)],
  }));
}

/** The ten overview cards: { label, value, accent }. */
export function overviewCards(report) {
  const o = report.overall;
  return [
    { label: 'Дистанция', value: rrFmtDist(o.dist) + ' км' },
    { label: 'Время гонки', value: rrFmtTime(report.raceTimeSec), accent: true },
    { label: 'В движении', value: rrFmtTime(o.moveTime) },
    { label: 'Стоянки', value: rrFmtTime(o.stopTime) },
    { label: 'Ср. скорость', value: rrFmtSpeed(o.avgSpeed) + ' км/ч' },
    { label: 'Ср. в движении', value: rrFmtSpeed(o.moveSpeed) + ' км/ч' },
    { label: 'Макс. скорость', value: rrFmtSpeed(o.maxSpeed) + ' км/ч' },
    { label: 'Набор ↑', value: rrFmtMetres(o.elevGain) + ' м' },
    { label: 'Сброс ↓', value: rrFmtMetres(o.elevLoss) + ' м' },
    { label: 'Пропущено КП', value: report.missedCPs.length ? report.missedCPs.join(', ') : '—' },
  ];
}

/** "track × route · taken/all КП". */
export const headerInfo = (report) =>
  `${report.track.name} × ${report.route.name} · ${report.hitCPs.length}/${report.cpHits.length} КП`;

const TIMELINE_NO_DATA = 'Недостаточно данных';
const TIMELINE_NO_TIMES = 'Нет временных данных';

/**
 * The timeline: { message } when it cannot be drawn, else { intervals, marks } with each
 * interval's width and each taken КП's place in percent of the race span.
 */
export function timelineModel(report, prep = reportPrep(report)) {
  if (!report.raceTimeSec || !report.segments.length) return { message: TIMELINE_NO_DATA };
  const intervals = [];
  for (const seg of report.segments) {
    let cursor = seg.fromIdx;
    for (const stop of [...seg.stops].sort((a, b) => a.fromIdx - b.fromIdx)) {
      if (stop.fromIdx > cursor) intervals.push({ type: 'move', fromIdx: cursor, toIdx: stop.fromIdx, segment: seg });
      intervals.push({ type: 'stop', fromIdx: stop.fromIdx, toIdx: stop.toIdx, duration: stop.duration, segment: seg });
      cursor = stop.toIdx;
    }
    if (cursor < seg.toIdx) intervals.push({ type: 'move', fromIdx: cursor, toIdx: seg.toIdx, segment: seg });
  }
  const at = (i) => (Number.isNaN(prep.time[i]) ? 0 : prep.time[i]);
  const t0 = at(report.raceStartIdx);
  const span = at(report.raceEndIdx) - t0;
  if (!(span > 0)) return { message: TIMELINE_NO_TIMES };
  for (const iv of intervals) iv.widthPct = (((at(iv.toIdx) - at(iv.fromIdx)) / span) * 100).toFixed(2);
  const marks = report.hitCPs.map((cp) => ({ label: cp.label, leftPct: (((at(cp.trackIdx) - t0) / span) * 100).toFixed(2) }));
  return { intervals, marks };
}

/** Tip of a timeline interval. */
export const intervalTip = (iv) =>
  (iv.type === 'stop' ? 'Стоянка ' + rrFmtTime(iv.duration) : iv.segment.fromLabel + '→' + iv.segment.toLabel);
