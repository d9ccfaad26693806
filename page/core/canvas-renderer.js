// The one canvas renderer that draws track lines, track point markers and route lines.
// SVG makes one element per object and does not scale to a rally log of 100,000 points;
// a canvas draws them all into one bitmap and finds the object under the pointer itself.

// Extra pixels around a line or point marker that still count as a hit.
const HIT_TOLERANCE_PX = 2;

let renderer = null;

export function geodataRenderer(L = globalThis.L) {
  if (!renderer) renderer = L.canvas({ padding: 0.3, tolerance: HIT_TOLERANCE_PX });
  return renderer;
}
