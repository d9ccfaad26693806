// How many positions of a download's area open packages already hold, and its line in the
// download window.

const tilesWord = (n) => (n % 10 === 1 && n % 100 !== 11 ? 'плитки' : 'плиток');
/** "Уже есть в пакетах: N из M плиток"; atLeast: an index was cut short, N may be more. */
export const coveredText = (present, total, atLeast = false) => `Уже есть в пакетах: ${atLeast ? 'не меньше ' : ''}`
  + `${present.toLocaleString('ru-RU')} из ${total.toLocaleString('ru-RU')} ${tilesWord(total)}`;

/** How many positions of the ranges at least one of the packages' cells holds. cellsOf(pkg, z) → cells. */
export async function coveredPositions(ranges, openPackages, cellsOf) {
  let present = 0;
  for (const r of ranges) {
    const held = new Set();
    for (const pkg of openPackages) {
      if (r.z < pkg.info.minZoom || r.z > pkg.info.maxZoom) continue;
      const { size, xs, ys } = await cellsOf(pkg, r.z);
      for (let i = 0; i < xs.length; i++) {
        if (xs[i] >= r.xMin && xs[i] <= r.xMax && ys[i] >= r.yMin && ys[i] <= r.yMax) held.add(xs[i] * size + ys[i]);
      }
    }
    present += held.size;
  }
  return present;
}
