// A generated GPX of many waypoints on a grid, with device symbols, colours and radii
// (every third without a circle): for the waypoint tests and benchmarks.
const SYMBOLS = ['Flag, Red', 'Campground', 'Crossing', 'Waypoint', 'Fuel'];

export function waypointsGpx(count, { lat = 55.2, lng = 36.8, span = 1.0 } = {}) {
  const parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="bench" xmlns="http://www.topografix.com/GPX/1/1">\n'];
  const side = Math.ceil(Math.sqrt(count));
  for (let i = 0; i < count; i++) {
    const la = (lat + Math.floor(i / side) * span / side).toFixed(6);
    const lo = (lng + (i % side) * span * 1.6 / side).toFixed(6);
    parts.push(`<wpt lat="${la}" lon="${lo}"><name>КП${i + 1}</name><sym>${SYMBOLS[i % SYMBOLS.length]}</sym>`
      + `<extensions><color>#${(0x204060 + (i % 7) * 0x151515).toString(16)}</color><radius>${i % 3 === 0 ? 0 : 150}</radius></extensions></wpt>\n`);
  }
  parts.push('</gpx>\n');
  return parts.join('');
}

