// What the settings window shows for an estimate: the tile count over all layers, the
// size and the warning, and the proposed package name.
import { formatCount } from '../core/text.js';

const MB_PER_TILE = 0.025;
const BYTES_PER_MB = 1e6; // the megabyte of the 25 KB figure: 0.025 MB per tile
const MANY_TILES = 50000;
export const MANY_TILES_WARNING = '⚠️ Много тайлов! Скачивание может занять значительное время.';
export const DEFAULT_PACKAGE_NAME = 'map.sqlitedb';

// positions: the estimate's total; overlays: how many are ticked (each is one more tile
// per position; the second base layer is blended in and adds none). The package holds one
// tile per position (with overlays one blended tile), the count its final toast names as
// "(N тайлов)": `packageText` names it the same way beside the count of tiles asked.
export function estimateDisplay(positions, overlays) {
  const tiles = positions * (1 + overlays);
  return {
    tiles,
    tilesText: `${formatCount(tiles)} тайлов`,
    sizeText: `~${(tiles * MB_PER_TILE).toFixed(1)} МБ`,
    warn: tiles > MANY_TILES,
    packageText: `в пакете: ${formatCount(positions)} тайлов${overlays > 0 ? ' (слои сведены в один)' : ''}`,
  };
}

// The size from sampled tiles (their byte sizes): the package holds one such tile per
// position. Null without a sampled tile: the 25 KB figure stays.
export function sampledSizeText(positions, sizes) {
  if (!sizes.length) return null;
  const mean = sizes.reduce((sum, s) => sum + s, 0) / sizes.length;
  const word = sizes.length === 1 ? 'тайлу' : 'тайлам';
  return `≈ ${((positions * mean) / BYTES_PER_MB).toFixed(1)} МБ (по ${sizes.length} ${word})`;
}

// "Спутник Google", 2 overlays, 9–13 → "Спутник_Google+2ov_z9-13.sqlitedb".
export function packageFileName(baseLabel, overlays, zMin, zMax) {
  const base = String(baseLabel ?? '').replace(/\s+/g, '_');
  const ov = overlays > 0 ? `+${overlays}ov` : '';
  return `${base}${ov}_z${zMin}-${zMax}.sqlitedb`;
}
