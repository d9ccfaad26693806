// Everything the GPS feature takes from the core and the tracks, in one place: distances and
// bearings, and the track record with its drawing.
export { haversine, calcBearing } from '../core/geo.js';
export { createTrackFromPoints, trackPointAppended } from '../tracks/tracks.js';
