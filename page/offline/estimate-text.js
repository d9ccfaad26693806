// What the settings window shows for an estimate: the tile count over all layers, the
// size and the warning, and the proposed package name.
import { formatCount } from '../core/text.js';

const MB_PER_TILE = 0.025;
const MANY_TILES = 50000;
export const MANY_TILES_WARNING = '⚠️ Много тайлов! Скачивание может занять значительное время.';
export const DEFAULT_PACKAGE_NAME = 'map.sqlitedb';

// positions: the estimate's total; overlays: how many are ticked (each is one more tile
// per position; the second base layer is blended in and adds none).
export function estimateDisplay(positions, overlays) {
  const tiles = positions * (1 + overlays);
  return {
    tiles,
    tilesText: `${formatCount(tiles)} тайлов`,
    sizeText: `~${(tiles * MB_PER_TILE).toFixed(1)} МБ`,
    warn: tiles > MANY_TILES,
  };
}

// "Спутник Google", 2 overlays, 9–13 → "Спутник_Google+2ov_z9-13.sqlitedb".
export function packageFileName(baseLabel, overlays, zMin, zMax) {
  const base = String(baseLabel ?? '').replace(/\s+/g, '_');
  const ov = overlays > 0 ? `+${overlays}ov` : '';
  return `${base}${ov}_z${zMin}-${zMax}.sqlitedb`;
}
