// Everything the GPS feature takes from the geodata code, in one place: distances and
// bearings, and the track record with its drawing.
export { haversine, calcBearing } from '../geodata/geo.js';
export { createTrackFromPoints, trackPointAppended } from '../geodata/tracks.js';
