// The race analysis on small hand-made tracks and routes: matching, legs, stops, speeds,
// elevation, efficiency, the start rules and the refusals.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { haversine, EARTH_RADIUS_M } from '../../page/core/geo.js';
import {
  rrMatchTrackToRoute, rrAnalyzeSlice, buildRaceReport, readRadius, readClockField,
  MSG_NO_TRACK, MSG_NO_ROUTE, MSG_NO_CP, msgOneCp,
} from '../../page/report/analysis.js';

// Points on the meridian 37° E, `m` metres north of 55° N.
const DEG_PER_M = 180 / Math.PI / EARTH_RADIUS_M;
const at = (m) => ({ lat: 55 + m * DEG_PER_M, lng: 37 });
const T0 = Date.UTC(2024, 4, 1, 7, 0, 0);
const iso = (sec) => new Date(T0 + sec * 1000).toISOString();

// A track from [metres, seconds | null, { ele, speed }?] rows.
function track(rows, name = 'Трек') {
  return {
    id: 1, name,
    points: rows.map(([m]) => at(m)),
    pointsData: rows.map(([, sec, extra]) => ({ ...(sec == null ? {} : { time: iso(sec) }), ...(extra || {}) })),
  };
}
const route = (metres, labels = []) => ({ id: 1, name: 'Маршрут', points: metres.map(at), labels });

// 0..1000 m at 10 m/s, one point every 100 m.
const straight = () => track(Array.from({ length: 11 }, (_, k) => [k * 100, k * 10]));

test('matching: radius, passes, order, misses', () => {
  const cases = [
    {
      name: 'a point exactly at the radius does not take the КП',
      trk: track([[0, 0], [100, 10]]),
      cps: [40],
      radius: () => haversine(at(40).lat, at(40).lng, at(0).lat, at(0).lng),
      check: (hits) => assert.deepEqual(hits.map((h) => [h.trackIdx, h.hit]), [[-1, false]]),
    },
    {
      name: 'a hair inside the radius takes it',
      trk: track([[0, 0], [100, 10]]),
      cps: [40],
      radius: () => haversine(at(40).lat, at(40).lng, at(0).lat, at(0).lng) + 1e-6,
      check: (hits) => assert.deepEqual(hits.map((h) => h.trackIdx), [0]),
    },
    {
      name: 'two passes: the first pass after the previous КП counts, its nearest point',
      // passes КП at 500 m first at 480/495/520 m, leaves, comes back exactly onto it
      trk: track([[0, 0], [480, 48], [495, 50], [520, 52], [700, 70], [500, 90], [300, 110]]),
      cps: [0, 500],
      check: (hits) => {
        assert.deepEqual(hits.map((h) => h.trackIdx), [0, 2]);
        assert.ok(Math.abs(hits[1].dist - 5) < 1e-6);
        assert.equal(hits[1].time.toISOString(), iso(50));
      },
    },
    {
      name: 'overlapping circles: the point that took a КП does not take the next one too',
      // 510 m lies 10 m from both КП; the track comes back through the second one later
      trk: track([[0, 0], [510, 51], [700, 70], [521, 90]]),
      cps: [500, 520],
      check: (hits) => assert.deepEqual(hits.map((h) => [h.trackIdx, h.hit]), [[1, true], [3, true]]),
    },
    {
      name: 'equally near points: the earliest wins',
      trk: track([[0, 0], [490, 49], [510, 51], [900, 90]]),
      cps: [500],
      check: (hits) => assert.equal(hits[0].trackIdx, 1),
    },
    {
      name: 'out of order: a КП passed only before the previous taken one is missed, later ones are taken',
      trk: straight(),
      cps: [500, 200, 800],
      check: (hits) => {
        assert.deepEqual(hits.map((h) => [h.trackIdx, h.hit]), [[5, true], [-1, false], [8, true]]);
        assert.equal(hits[1].dist, Infinity);
        assert.equal(hits[1].time, null);
      },
    },
  ];
  for (const c of cases) {
    const radius = c.radius ? c.radius() : 30;
    c.check(rrMatchTrackToRoute(c.trk, route(c.cps), radius), c.name);
  }
  // default labels "КП" + position, given labels kept
  const hits = rrMatchTrackToRoute(straight(), route([0, 300], ['', 'Старт <b>']), 30);
  assert.deepEqual(hits.map((h) => h.label), ['КП1', 'Старт <b>']);
});

test('slices: stops, speeds, elevation, efficiency', () => {
  const stopOf = (seconds) => track([[0, 0], [100, 10], [100, 10 + seconds], [200, 20 + seconds]]);
  const cases = [
    ['a stop of 30 s counts', stopOf(30), (s) => {
      assert.deepEqual(s.stops.map(({ fromIdx, toIdx, duration }) => [fromIdx, toIdx, duration]), [[1, 2, 30]]);
      assert.equal(s.stopTime, 30);
      assert.equal(s.moveTime, s.totalTime - 30);
      assert.deepEqual([s.stops[0].lat, s.stops[0].lng], [at(100).lat, 37]);
    }],
    ['29 s does not', stopOf(29), (s) => { assert.deepEqual(s.stops, []); assert.equal(s.stopTime, 0); }],
    ['a stop needs times at both ends', track([[0, 0], [100, 10], [100, null, { speed: 0 }], [100, 100, { speed: 0 }], [200, 110]]), (s) => {
      // opened at 1 (speed 0 at 2), closed at 3: times at 1 and 3 exist -> counts
      assert.deepEqual(s.stops.map((x) => [x.fromIdx, x.toIdx]), [[1, 3]]);
    }],
    ['no time at the closing point: no stop', track([[0, 0], [100, 10], [100, null, { speed: 0 }], [200, null, { speed: 10 }]]), (s) => assert.deepEqual(s.stops, [])],
    ['a stop lasting to the end is closed at the last point', track([[0, 0], [100, 10], [100, 50], [100, 90]]), (s) => {
      assert.deepEqual(s.stops.map((x) => [x.fromIdx, x.toIdx, x.duration]), [[1, 3, 80]]);
    }],
    ['recorded speed wins over positions', track([[0, 0], [100, 10, { speed: 0.1 }], [200, 20, { speed: 3 }]]), (s) => {
      assert.equal(s.maxSpeed, 3);
      assert.deepEqual(s.stops, []); // 0.1 m/s opens at 0, closed at 1 after 10 s: too short
    }],
    ['derived speed without a recorded one', track([[0, 0], [100, 10], [300, 20]]), (s) => assert.ok(Math.abs(s.maxSpeed - 20) < 1e-6)],
    ['equal times: speed 0, opens a stop', track([[0, 0], [100, 10], [200, 10], [200, 50], [300, 60]]), (s) => {
      assert.ok(Math.abs(s.maxSpeed - 10) < 1e-6);
      assert.deepEqual(s.stops.map((x) => [x.fromIdx, x.toIdx, x.duration]), [[1, 3, 40]]);
    }],
    ['elevation gain and loss, missing values skipped', track([[0, 0, { ele: 100 }], [100, 10, { ele: 110.5 }], [200, 20], [300, 30, { ele: 90 }], [400, 40, { ele: 95 }], [500, 50, { ele: 80 }]]), (s) => {
      assert.equal(s.elevGain, 15.5);
      assert.equal(s.elevLoss, 15);
    }],
    ['no movement: efficiency 100', track([[100, 0], [100, 100]]), (s) => {
      assert.equal(s.dist, 0);
      assert.equal(s.efficiency, 100);
      assert.equal(s.avgSpeed, 0);
    }],
    ['out and back: efficiency from the straight distance', track([[0, 0], [400, 40], [200, 60]]), (s) => {
      assert.ok(Math.abs(s.efficiency - 100 * 200 / 600) < 1e-9);
      assert.ok(Math.abs(s.avgSpeed - 10) < 1e-9);
    }],
    ['no times: totals none, speeds 0', track([[0, null], [100, null]]), (s) => {
      assert.equal(s.totalTime, null);
      assert.equal(s.moveTime, null);
      assert.deepEqual([s.avgSpeed, s.moveSpeed, s.maxSpeed], [0, 0, 0]);
    }],
  ];
  for (const [name, trk, check] of cases) {
    try {
      check(rrAnalyzeSlice(trk, 0, trk.points.length - 1));
    } catch (e) {
      e.message = `${name}: ${e.message}`;
      throw e;
    }
  }
  const empty = rrAnalyzeSlice(straight(), 4, 4);
  assert.deepEqual([empty.dist, empty.stops.length, empty.totalTime], [0, 0, 0]);
});

test('report: legs around a missed КП3, start rules, race time', () => {
  const trk = straight();
  const rte = route([0, 200, 5000, 600, 1000]);
  const { report } = buildRaceReport(trk, rte, 30);
  assert.deepEqual(report.missedCPs, ['КП3']);
  assert.deepEqual(report.segments.map((s) => [s.num, s.fromLabel, s.toLabel, s.fromIdx, s.toIdx]),
    [[1, 'КП1', 'КП2', 0, 2], [2, 'КП2', 'КП4', 2, 6], [3, 'КП4', 'КП5', 6, 10]]);
  assert.deepEqual([report.raceStartIdx, report.raceEndIdx, report.raceTimeSec, report.radius], [0, 10, 100, 30]);
  assert.ok(Math.abs(report.segments[1].dist - 400) < 1e-6);
  assert.equal(report.hitCPs.length, 4);

  // "auto": from the first taken КП
  const late = buildRaceReport(trk, route([300, 700]), 30).report;
  assert.deepEqual([late.raceStartIdx, late.raceTimeSec, late.raceStartTime.toISOString()], [3, 40, iso(30)]);
  // "track": from the first point
  const whole = buildRaceReport(trk, route([300, 700]), 30, { mode: 'track' }).report;
  assert.deepEqual([whole.raceStartIdx, whole.raceTimeSec], [0, 70]);
  // "track" without a first time: falls back to the overall time, none here
  const untimed = track([[0, null], [100, 10], [200, 20]]);
  const noFirst = buildRaceReport(untimed, route([100, 200]), 30, { mode: 'track' }).report;
  assert.deepEqual([noFirst.raceStartIdx, noFirst.raceStartTime, noFirst.raceTimeSec, noFirst.overall.totalTime], [0, null, null, null]);

  // "manual": the first timed point's local day with the entered clock
  const day = new Date(T0);
  const clock = (h, m, s) => new Date(day.getFullYear(), day.getMonth(), day.getDate(), h, m, s, 0).getTime();
  const startLocal = new Date(T0 + 25000);
  const rule = { mode: 'manual', h: startLocal.getHours(), m: startLocal.getMinutes(), s: startLocal.getSeconds() };
  const manual = buildRaceReport(trk, route([300, 700]), 30, rule).report;
  assert.equal(manual.raceStartIdx, 3); // first point at or after +25 s
  assert.equal(manual.raceStartTime.getTime(), clock(rule.h, rule.m, rule.s));
  assert.equal(manual.raceTimeSec, 45);
  // later than every point: slice from 0, race time from the entered time (negative)
  const after = buildRaceReport(trk, route([300, 700]), 30, { mode: 'manual', h: rule.h, m: rule.m + 30, s: 0 }).report;
  assert.equal(after.raceStartIdx, 0);
  assert.ok(after.raceTimeSec < 0);
  assert.equal(after.overall.totalTime, 70);
  // out-of-range fields carry over: 61 s is the next minute
  const carried = buildRaceReport(trk, route([300, 700]), 30, { mode: 'manual', h: rule.h, m: rule.m, s: 61 }).report;
  assert.equal(carried.raceStartTime.getTime(), clock(rule.h, rule.m + 1, 1));
});

test('refusals', () => {
  const trk = straight();
  assert.deepEqual(buildRaceReport(null, route([0, 100]), 30), { refusal: MSG_NO_TRACK });
  assert.deepEqual(buildRaceReport(trk, null, 30), { refusal: MSG_NO_ROUTE });
  assert.deepEqual(buildRaceReport(trk, route([0, 500].map((m) => m + 5000)), 30), { refusal: MSG_NO_CP });
  assert.deepEqual(buildRaceReport(trk, route([300, 9000], ['Старт']), 30), { refusal: msgOneCp('Старт') });
  assert.equal(msgOneCp('КП2'), 'Найден только 1 КП (КП2). Нужно минимум 2 для анализа.');
});

test('dialog fields: radius and clock as whole numbers', () => {
  for (const [text, r] of [['', 30], ['0', 30], ['abc', 30], ['45.9', 45], ['5', 5], ['2000', 2000], [' 12 ', 12]]) assert.equal(readRadius(text), r, text);
  for (const [text, v] of [['', 0], ['x', 0], ['7', 7], ['61', 61], ['3.9', 3]]) assert.equal(readClockField(text), v, text);
});
