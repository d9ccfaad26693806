// Everything the GPS feature takes from the geodata code, in one place: distances and
// bearings, the track record and its drawing, the waypoint and route collections.
export { haversine, calcBearing } from '../geodata/geo.js';
export { createTrackFromPoints, trackPointAppended } from '../geodata/tracks.js';
export { formatDm } from '../geodata/coords.js';
