// Device symbol names (as GPS devices and other programs write them into files, in any
// letter case) and the emoji shown for them as waypoint icons. Every emoji is one code
// point with no variation selector, so that it stays within two UTF-16 code units and is
// never mistaken for a symbol name itself.

export const DEFAULT_ICON = '\u2B24'; // ⬤

// [emoji, names...]; names are in lower case, the lookup key.
const SYMBOL_GROUPS = [
  ['\u{1F7E2}', 'flag, green', 'circle, green'],
  ['\u{1F535}', 'flag, blue', 'circle, blue'],
  ['\u{1F534}', 'flag, red', 'circle, red'],
  ['\u{1F6A9}', 'flag'],
  ['\u{1F4CD}', 'pin, green', 'pin, blue', 'pin, red'],
  ['\u26FA', 'campground', 'camp'],
  ['\u{1F17F}', 'parking area', 'parking'],
  ['\u26FD', 'gas station', 'fuel'],
  ['\u{1F37D}', 'restaurant', 'food'],
  ['\u{1F3E8}', 'hotel', 'lodging'],
  ['\u{1F3E5}', 'hospital', 'medical'],
  ['\u26A0', 'danger area', 'danger'],
  ['\u2620', 'skull and crossbones'],
  ['\u{1F4A3}', 'mine'],
  ['\u2716', 'crossing'],
  ['\u{1F309}', 'bridge'],
  ['\u{1F3D4}', 'summit', 'mountain'],
  ['\u{1F97E}', 'trail head', 'trailhead'],
  ['\u{1F332}', 'forest', 'tree'],
  ['\u{1F333}', 'park'],
  ['\u{1F4A7}', 'water', 'lake'],
  ['\u{1F30A}', 'river', 'dam'],
  ['\u{1F3A3}', 'fishing area', 'fishing'],
  ['\u{1F98C}', 'hunting area'],
  ['\u{1F3E0}', 'house'],
  ['\u{1F3E2}', 'building'],
  ['\u26EA', 'church'],
  ['\u26B0', 'cemetery'],
  ['\u{1F5FC}', 'tower', 'lighthouse'],
  ['\u{1F697}', 'car'],
  ['\u{1F69B}', 'truck'],
  ['\u{1F6B4}', 'bike'],
  ['\u{1F3CD}', 'motorcycle'],
  ['\u2693', 'anchor'],
  ['\u26F5', 'boat'],
  ['\u{1F6A2}', 'ship'],
  ['\u{1F4DE}', 'phone'],
  ['\u2139', 'information'],
  ['\u{1F48E}', 'geocache'],
  ['\u{1F4E1}', 'navaid, white', 'navaid, amber', 'navaid, black', 'navaid, blue', 'navaid, green', 'navaid, red'],
  ['\u{1F536}', 'diamond, red'],
  ['\u{1F537}', 'diamond, green', 'diamond, blue'],
  ['\u{1F7E5}', 'square, red'],
  ['\u{1F7E9}', 'square, green'],
  ['\u{1F7E6}', 'square, blue'],
  ['\u{1F53A}', 'triangle, red', 'triangle, green', 'triangle, blue'],
  ['\u{1F3C1}', 'start', 'finish'],
  ['\u{1F6D1}', 'stop'],
  [DEFAULT_ICON, 'default', 'waypoint', 'dot'],
];

/** Lower-case device symbol name -> emoji. Frozen: shared by every reader. */
export const garminSymbolMap = Object.freeze(
  Object.fromEntries(SYMBOL_GROUPS.flatMap(([emoji, ...names]) => names.map((n) => [n, emoji]))),
);

/**
 * Emoji for a device symbol name: DEFAULT_ICON for an empty or missing text; otherwise the
 * trimmed, lower-cased name is looked up, and an unknown name comes back exactly as given.
 */
export function garminToEmoji(sym) {
  if (sym == null || sym === '') return DEFAULT_ICON;
  const text = String(sym);
  const key = text.trim().toLowerCase();
  return Object.hasOwn(garminSymbolMap, key) ? garminSymbolMap[key] : text;
}

/** An icon longer than two UTF-16 code units is a symbol name; shorter ones are symbols already. */
export function isSymbolName(icon) {
  return typeof icon === 'string' && icon.length > 2;
}

/** The symbol to display for a stored icon text (missing -> DEFAULT_ICON). */
export function displayIcon(icon) {
  if (icon == null || icon === '') return DEFAULT_ICON;
  return isSymbolName(icon) ? garminToEmoji(icon) : icon;
}

// Icons of the bulk-edit drop-down of the waypoint window, in order, after "— не менять".
export const BULK_ICONS = Object.freeze([
  { symbol: '\u2B24', label: 'Кружок' },
  { symbol: '\u25C6', label: 'Ромб' },
  { symbol: '\u25B2', label: 'Треугольник' },
  { symbol: '\u25A0', label: 'Квадрат' },
  { symbol: '\u2605', label: 'Звезда' },
  { symbol: '\u271A', label: 'Крест' },
  { symbol: '\u{1F6A9}', label: 'Флажок' },
  { symbol: '\u{1F3C1}', label: 'Финиш' },
  { symbol: '\u{1F7E2}', label: 'Старт' },
  { symbol: '\u{1F4CD}', label: 'Метка' },
  { symbol: '\u{1F3AF}', label: 'Цель' },
  { symbol: '\u26A0', label: 'Опасность' },
  { symbol: '\u{1F3E0}', label: 'Дом' },
  { symbol: '\u26FA', label: 'Палатка' },
  { symbol: '\u26FD', label: 'Топливо' },
  { symbol: '\u{1F4A7}', label: 'Вода' },
  { symbol: '\u{1F697}', label: 'Машина' },
  { symbol: '\u2693', label: 'Якорь' },
  { symbol: '\u{1F4F7}', label: 'Фото' },
  { symbol: '\u{1F525}', label: 'Костёр' },
]);

// The forty icon cells of the waypoint properties window, in four groups of ten.
export const PROPERTY_ICON_GROUPS = Object.freeze([
  {
    title: 'Основные',
    icons: [
      ['\u2B24', 'Кружок'], ['\u25C6', 'Ромб'], ['\u25B2', 'Треугольник'], ['\u25A0', 'Квадрат'],
      ['\u2605', 'Звезда'], ['\u271A', 'Крест'], ['\u2715', 'Х-метка'], ['\u{1F6A9}', 'Флажок'],
      ['\u{1F3C1}', 'Финиш'], ['\u{1F7E2}', 'Старт'],
    ],
  },
  {
    title: 'Навигация',
    icons: [
      ['\u{1F4CD}', 'Метка'], ['\u{1F3AF}', 'Цель'], ['\u26A0', 'Опасность'], ['\u{1F6A7}', 'Преграда'],
      ['\u2197', 'Поворот'], ['\u2B06', 'Прямо'], ['\u{1F504}', 'Разворот'], ['\u{1F17F}', 'Парковка'],
      ['\u{1F6E4}', 'Брод'], ['\u{1F30A}', 'Река'],
    ],
  },
  {
    title: 'Объекты',
    icons: [
      ['\u{1F3E0}', 'Дом'], ['\u{1F3E2}', 'Здание'], ['\u26FA', 'Палатка'], ['\u{1F3D5}', 'Лагерь'],
      ['\u26FD', 'Топливо'], ['\u{1F4A7}', 'Вода'], ['\u{1F37D}', 'Еда'], ['\u{1F3E5}', 'Медпункт'],
      ['\u{1F527}', 'Сервис'], ['\u{1F4F7}', 'Фото'],
    ],
  },
  {
    title: 'Транспорт и природа',
    icons: [
      ['\u{1F697}', 'Машина'], ['\u{1F699}', 'Внедорожник'], ['\u{1F3CD}', 'Мотоцикл'], ['\u{1F6A4}', 'Лодка'],
      ['\u2693', 'Якорь'], ['\u{1F332}', 'Лес'], ['\u26F0', 'Гора'], ['\u{1F3D4}', 'Перевал'],
      ['\u{1FAA8}', 'Камень'], ['\u{1F525}', 'Костёр'],
    ],
  },
].map((g) => Object.freeze({ title: g.title, icons: Object.freeze(g.icons.map(([symbol, title]) => Object.freeze({ symbol, title }))) })));
