// Pace of the track player: the speed factor read from the slider and the period of one
// step. Values in, numbers out.

const TRACK_PLAYER_BASE_INTERVAL = 100; // ms per step at 1x
export const MIN_SPEED = 1;
export const MAX_SPEED = 50;

/**
 * The speed factor: the integer value of the slider, 1 when it is not a number. A value
 * outside 1..50 (a slider never gives one) is brought into range, so a period is never
 * zero or negative.
 */
export function speedFactor(value) {
  const n = Number.parseInt(String(value ?? ''), 10);
  if (!Number.isFinite(n)) return MIN_SPEED;
  return Math.min(MAX_SPEED, Math.max(MIN_SPEED, n));
}

/** Period of one step at speed factor s: 100 ms at 1x down to 2 ms at 50x. */
export const playerIntervalMs = (s) => TRACK_PLAYER_BASE_INTERVAL / s;
