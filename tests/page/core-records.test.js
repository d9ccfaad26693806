import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  trackPalette, routePalette, trackColorForId, routeColorForId, routeLabel, cutName, editedName,
  parseDefaultRadius, radiusFromField, newWaypointRecord, newWaypointSetRecord, newTrackRecord,
  newRouteRecord, newImportedGpxFileRecord, MAX_UNDO, pushUndo, undoAddWaypoint, undoDeleteWaypoint,
  resolveActiveSet, findWaypointByNum, detachWaypoint, reattachWaypoint, wpCounterAfterClear, wpCounterAfterRestore,
  restoredWpCounter, restoredIdCounter, restoredSetIdCounter,
} from '../../page/core/records.js';

test('palette colours follow the id and wrap', () => {
  const cases = [
    [trackColorForId, 1, '#df4a4a'], [trackColorForId, 8, '#7a4adf'], [trackColorForId, 9, '#df4a4a'],
    [trackColorForId, 10, '#4adf7a'], [routeColorForId, 1, '#df4a4a'], [routeColorForId, 2, '#4a8adf'],
    [routeColorForId, 6, '#df4adf'], [routeColorForId, 7, '#df4a4a'],
  ];
  for (const [fn, id, colour] of cases) assert.equal(fn(id), colour, `${fn.name}(${id})`);
  assert.equal(trackPalette.length, 8);
  assert.equal(routePalette.length, 6);
  assert.equal(newTrackRecord(9, [], '').color, trackColorForId(1));
  assert.equal(newRouteRecord(7, [], '', []).color, routeColorForId(1));
});

test('routeLabel reads missing or empty labels as КП + position', () => {
  const route = { points: [{}, {}, {}, {}], labels: ['Старт', '', null] };
  assert.deepEqual([0, 1, 2, 3].map((i) => routeLabel(route, i)), ['Старт', 'КП2', 'КП3', 'КП4']);
  assert.equal(routeLabel({ points: [{}] }, 0), 'КП1');
});

test('names are cut to 16 UTF-16 code units without splitting a surrogate pair', () => {
  const cases = [
    ['abcdefghijklmnopqrst', 'abcdefghijklmnop'],
    ['Контрольный пункт №1', 'Контрольный пунк'],
    ['short', 'short'],
    ['a'.repeat(15) + '🚩', 'a'.repeat(15)], // the flag would straddle unit 16
    ['a'.repeat(14) + '🚩x', 'a'.repeat(14) + '🚩'],
  ];
  for (const [input, expected] of cases) {
    assert.equal(cutName(input), expected, input);
    assert.ok(cutName(input).length <= 16);
  }
  assert.equal(editedName('   ', 'old'), 'old');
  assert.equal(editedName('  КП7  ', 'old'), 'КП7');
  assert.equal(editedName(' ' + 'x'.repeat(20), 'old'), 'x'.repeat(16));
});

test('radius fields', () => {
  const defaults = [['', 50], [undefined, 50], ['abc', 50], ['-1', 50], ['0', 0], ['120', 120], ['12.9', 12]];
  for (const [field, r] of defaults) assert.equal(parseDefaultRadius(field), r, `default ${field}`);
  const typed = [['12.9', 12], ['-5', 0], ['', 0], ['abc', 0], ['300', 300], [' 7 ', 7]];
  for (const [field, r] of typed) assert.equal(radiusFromField(field), r, `typed ${field}`);
});

test('newWaypointRecord applies the field defaults', () => {
  const at = { lat: 55.75, lng: 37.61 };
  const settings = { num: 7, color: '#112233', radius: 30 };
  const plain = newWaypointRecord(at, '', {}, settings);
  assert.deepEqual(plain, { name: 'wp7', desc: '', icon: '⬤', color: '#112233', radius: 30, lat: 55.75, lng: 37.61, num: 7, setId: null });

  const full = newWaypointRecord(at, 'КП1', { desc: 'брод', icon: '🚩', color: '#abcdef', radius: 0, ele: -12.5, time: '2024-05-01T13:00:00+03:00' }, settings);
  assert.deepEqual([full.name, full.desc, full.icon, full.color, full.radius, full.ele, full.time], ['КП1', 'брод', '🚩', '#abcdef', 0, -12.5, '2024-05-01T13:00:00+03:00']);
  // Elevation and time only when usable; otherwise the record has no such field.
  for (const extra of [{ ele: NaN, time: '' }, { ele: '152', time: 5 }, { ele: null, time: null }]) {
    const wp = newWaypointRecord(at, 'x', extra, settings);
    assert.ok(!('ele' in wp) && !('time' in wp), JSON.stringify(extra));
  }

  const fallbacks = [
    ['no colour setting', {}, { num: 1 }, 'color', '#df7a4a'],
    ['non-finite radius takes the setting', { radius: NaN }, settings, 'radius', 30],
    ['string radius takes the setting', { radius: '15' }, settings, 'radius', 30],
    ['fractional radius from a file kept', { radius: 12.5 }, settings, 'radius', 12.5],
    ['negative radius clamped', { radius: -4 }, settings, 'radius', 0],
    ['no name hint: wp + num', {}, settings, 'name', 'wp7'],
  ];
  for (const [name, extra, s, field, expected] of fallbacks) {
    assert.equal(newWaypointRecord(at, null, extra, s)[field], expected, name);
  }
  assert.equal(newWaypointRecord(at, 'x'.repeat(40), {}, settings).name.length, 40);
});

test('set, track, route and GPX file records', () => {
  assert.deepEqual(newWaypointSetRecord(3), { id: 3, name: 'Набор 3', visible: true, waypoints: [] });
  assert.equal(newWaypointSetRecord(3, 'Рейд').name, 'Рейд');

  const pts = [{ lat: 1, lng: 2, extra: 'x' }, { lat: 3, lng: 4 }];
  const track = newTrackRecord(4, pts, '', {});
  assert.deepEqual(track, {
    id: 4, name: 'Трек 4', color: '#dfdf4a', width: 3, pointSize: 3,
    points: [{ lat: 1, lng: 2 }, { lat: 3, lng: 4 }], pointsData: [], visible: true, isNew: false,
  });
  pts[0].lat = 99;
  assert.equal(track.points[0].lat, 1, 'points are copied');
  const custom = newTrackRecord(2, pts, 'Заезд', { color: '#000000', width: 5, pointSize: 0 });
  assert.deepEqual([custom.name, custom.color, custom.width, custom.pointSize], ['Заезд', '#000000', 5, 0]);
  assert.equal(newTrackRecord(5, [], null, { isNew: true }).isNew, true);

  const route = newRouteRecord(2, pts, '', []);
  assert.deepEqual([route.name, route.color, route.labels, route._hidden], ['Маршрут 2', '#4a8adf', ['КП1', 'КП2'], false]);
  const labels = ['A', 'B'];
  const named = newRouteRecord(3, pts, 'Этап', labels, { color: '#ffffff' });
  labels[0] = 'changed';
  assert.deepEqual([named.name, named.color, named.labels], ['Этап', '#ffffff', ['A', 'B']]);

  const file = newImportedGpxFileRecord('a.gpx', '<gpx/>', new Date(Date.UTC(2024, 4, 1, 8, 9, 10, 11)));
  assert.deepEqual(file, { name: 'a.gpx', content: '<gpx/>', importedAt: '2024-05-01T08:09:10.011Z', source: 'desktop', syncedAt: null });
});

test('pushUndo keeps the 50 newest actions in the given array', () => {
  const stack = [];
  const wps = Array.from({ length: 51 }, (_, i) => ({ num: i + 1 }));
  for (const wp of wps) assert.equal(pushUndo(stack, undoAddWaypoint(wp)), stack);
  assert.equal(MAX_UNDO, 50);
  assert.equal(stack.length, 50);
  assert.equal(stack[0].waypoint, wps[1], 'the oldest action is dropped');
  assert.equal(stack[49].waypoint, wps[50], 'newest last, same object');
  assert.deepEqual(undoDeleteWaypoint(wps[0], 1), { type: 'deleteWaypoint', waypoint: wps[0], hadCircle: true });
});

test('detach and reattach bring back the very same waypoint', () => {
  const setA = newWaypointSetRecord(1);
  const setB = newWaypointSetRecord(2);
  const wp1 = { num: 1, setId: 1 };
  const wp2 = { num: 2, setId: 1 };
  const wp3 = { num: 3, setId: 2 };
  const waypoints = [wp1, wp2, wp3];
  setA.waypoints.push(wp1, wp2);
  setB.waypoints.push(wp3);
  const sets = [setA, setB];

  detachWaypoint(waypoints, sets, wp1);
  assert.deepEqual(waypoints, [wp2, wp3]);
  assert.deepEqual(setA.waypoints, [wp2]);
  assert.equal(reattachWaypoint(waypoints, sets, wp1), setA);
  assert.equal(waypoints[2], wp1, 'back at the end of the list');
  assert.equal(setA.waypoints[1], wp1, 'back at the end of its set');
  assert.equal(findWaypointByNum(waypoints, 1), wp1);

  // Its set deleted meanwhile: it returns without a set.
  detachWaypoint(waypoints, sets, wp3);
  sets.splice(1, 1);
  assert.equal(reattachWaypoint(waypoints, sets, wp3), null);
  assert.equal(wp3.setId, null);
  assert.ok(waypoints.includes(wp3));
  assert.ok(!setA.waypoints.includes(wp3));
});

test('resolveActiveSet', () => {
  const sets = [newWaypointSetRecord(4), newWaypointSetRecord(6)];
  const cases = [
    ['named set', sets, 6, 6],
    ['no id: the first set', sets, null, 4],
    ['an id naming no set: the first set', sets, 99, 4],
    ['no sets', [], 4, null],
  ];
  for (const [name, list, id, expected] of cases) {
    const { set, activeSetId } = resolveActiveSet(list, id);
    assert.equal(activeSetId, expected, name);
    assert.equal(set ? set.id : null, expected, name);
  }
});

test('counter rules', () => {
  assert.equal(wpCounterAfterClear(12, 0), 1);
  assert.equal(wpCounterAfterClear(12, 3), 12);
  // An undo bringing back number 7 after a clear restarted the counter: never 7 again.
  for (const [current, num, expected] of [[1, 7, 8], [12, 7, 12], [8, 7, 8], [3, undefined, 3], [3, 7.5, 8]]) {
    assert.equal(wpCounterAfterRestore(current, num), expected, `${current} after ${num}`);
  }

  const wp = [
    // stored, nums in document order, expected
    ['stored counter taken', 20, [1, 2, 5], 20],
    ['no stored counter: last num + 1', undefined, [1, 2, 5], 6],
    ['zero counts as none', 0, [3, 4], 5],
    ['no waypoints: 1', 20, [], 1],
    ['never at or below a num in use (last entry came back by undo)', undefined, [2, 3, 1], 4],
    ['stored counter below a num in use is raised', 2, [1, 5], 6],
    ['negative or fractional counters are ignored', -3, [1, 2], 3],
  ];
  for (const [name, stored, nums, expected] of wp) assert.equal(restoredWpCounter(stored, nums), expected, name);

  const ids = [
    ['stored counter taken', 9, [1, 2], 9],
    ['no stored counter: 1 + count', null, [1, 2], 3],
    ['no records: 1', 9, [], 1],
    ['kept ids above the stored counter', 2, [1, 7], 8],
    ['count-based fallback below an id in use', undefined, [3, 5], 6],
  ];
  for (const [name, stored, list, expected] of ids) assert.equal(restoredIdCounter(stored, list), expected, name);

  const sets = [
    ['stored counter taken', 5, 9, [1, 2], 9],
    ['none stored: unchanged', 5, undefined, [1, 2], 5],
    ['no sets: unchanged', 5, 9, [], 5],
    ['raised above the ids in use', 1, undefined, [1, 4], 5],
  ];
  for (const [name, current, stored, list, expected] of sets) assert.equal(restoredSetIdCounter(current, stored, list), expected, name);
});
