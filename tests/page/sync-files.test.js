import { test } from 'node:test';
import assert from 'node:assert/strict';
import { planSyncedGpxFiles, writeSyncedTrackGpx } from '../../page/formats/gpx-write.js';
import { distinctPaths } from '../../page/formats/names.js';

const ALL = { waypoints: true, tracks: true, routes: true, gpx: true };
const pts = [{ lat: 55, lng: 37 }, { lat: 55.1, lng: 37.1 }];

test('files of a pull whose names collide get " (2)", " (3)" instead of replacing each other', () => {
  const state = {
    waypointSets: [{ id: 1, name: 'КП/1' }, { id: 2, name: 'КП?1' }, { id: 3, name: 'КП_1 (2)' }],
    waypoints: [{ lat: 1, lng: 1, name: 'a', setId: 1 }, { lat: 2, lng: 2, name: 'b', setId: 2 }, { lat: 3, lng: 3, name: 'c', setId: 3 }],
    tracks: [{ id: 1, name: 'Трек', points: pts }, { id: 2, name: 'Трек', points: pts }, { id: 3, name: 'Трек', points: pts }],
    routes: [{ id: 1, name: 'r.x', points: pts, labels: [] }, { id: 2, name: 'r.x', points: pts, labels: [] }],
    gpxFiles: [{ name: 'day1.gpx', content: 'A' }, { name: 'day1.gpx', content: 'B' }, { name: 'noext', content: 'C' }, { name: 'noext', content: 'D' }],
  };
  const files = planSyncedGpxFiles(state, ALL);
  assert.deepEqual(files.map((f) => f.path), [
    'waypoints/КП_1.gpx', 'waypoints/КП_1 (2).gpx', 'waypoints/КП_1 _2_.gpx',
    'tracks/Трек.gpx', 'tracks/Трек (2).gpx', 'tracks/Трек (3).gpx',
    'routes/r_x.gpx', 'routes/r_x (2).gpx',
    'gpx/day1.gpx', 'gpx/day1 (2).gpx', 'gpx/noext', 'gpx/noext (2)',
  ]);
  // Each file keeps its own item.
  assert.deepEqual(files.slice(8).map((f) => f.text), ['A', 'B', 'C', 'D']);
  assert.equal(files[4].text, writeSyncedTrackGpx(state.tracks[1]));
  // The same name in two folders is no collision.
  assert.deepEqual(distinctPaths(['tracks/a.gpx', 'routes/a.gpx', 'tracks/a.gpx']), ['tracks/a.gpx', 'routes/a.gpx', 'tracks/a (2).gpx']);
  // A generated name never lands on a later item's own name.
  assert.deepEqual(distinctPaths(['a (2)', 'a', 'a']), ['a (2)', 'a', 'a (3)']);
});

test('markup in pulled names stays text in the written files', () => {
  const [file] = planSyncedGpxFiles({ tracks: [{ id: 1, name: '<b>x</b> & "y"', points: pts, source: '<s>' }] }, { tracks: true });
  assert.equal(file.path, 'tracks/_b_x__b_ _ _y_.gpx');
  assert.match(file.text, /<name>&lt;b&gt;x&lt;\/b&gt; &amp; &quot;y&quot;<\/name>/);
  assert.match(file.text, /<qvl:source>&lt;s&gt;<\/qvl:source>/);
});
