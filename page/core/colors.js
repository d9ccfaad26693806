// The one gate between a colour text (from a file, a stored state, a field) and a style.
// Records keep their colour text as read, so files round-trip it; only what passes here
// reaches a style, a canvas or a swatch. A colour is a hex code, rgb()/rgba()/hsl()/hsla()
// with plain numbers, or a CSS colour name: nothing that could name a resource (url(),
// image-set(), var(), ...) or add declarations.

import { DEFAULT_WAYPOINT_COLOR, trackColorForId, routeColorForId } from './records.js';

const NAMED = new Set(('aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue '
  + 'blueviolet brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan '
  + 'darkblue darkcyan darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen '
  + 'darkorange darkorchid darkred darksalmon darkseagreen darkslateblue darkslategray darkslategrey '
  + 'darkturquoise darkviolet deeppink deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite '
  + 'forestgreen fuchsia gainsboro ghostwhite gold goldenrod gray green greenyellow grey honeydew hotpink '
  + 'indianred indigo ivory khaki lavender lavenderblush lawngreen lemonchiffon lightblue lightcoral '
  + 'lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey lightpink lightsalmon lightseagreen '
  + 'lightskyblue lightslategray lightslategrey lightsteelblue lightyellow lime limegreen linen magenta '
  + 'maroon mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue '
  + 'mediumspringgreen mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin '
  + 'navajowhite navy oldlace olive olivedrab orange orangered orchid palegoldenrod palegreen '
  + 'paleturquoise palevioletred papayawhip peachpuff peru pink plum powderblue purple rebeccapurple red '
  + 'rosybrown royalblue saddlebrown salmon sandybrown seagreen seashell sienna silver skyblue slateblue '
  + 'slategray slategrey snow springgreen steelblue tan teal thistle tomato turquoise violet wheat white '
  + 'whitesmoke yellow yellowgreen').split(' '));

const HEX = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const NUM = '[-+]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:e[-+]?\\d+)?(?:%|deg)?';
const FUNCTIONAL = new RegExp(`^(?:rgba?|hsla?)\\(\\s*${NUM}(?:\\s*[,/]?\\s*${NUM}){2,3}\\s*\\)$`, 'i');
const MAX_LENGTH = 64;

/** Whether a text is a colour that may go into a style as it is. */
function isSafeColor(value) {
  if (typeof value !== 'string') return false;
  const s = value.trim();
  if (s === '' || s.length > MAX_LENGTH) return false;
  return HEX.test(s) || FUNCTIONAL.test(s) || NAMED.has(s.toLowerCase());
}

/** The colour to draw with: the text itself when it is a safe colour, else the fallback. */
export const safeColor = (value, fallback) => (isSafeColor(value) ? value.trim() : fallback);

/** Colours to draw a record with: its own when safe, else the default for its kind. */
export const trackDrawColor = (t) => safeColor(t && t.color, trackColorForId(t && t.id));
export const routeDrawColor = (r) => safeColor(r && r.color, routeColorForId(r && r.id));
export const waypointDrawColor = (w) => safeColor(w && w.color, DEFAULT_WAYPOINT_COLOR);
