// The page's font family, for text drawn on canvases in the look of the HTML around them.
// Read once: every canvas label of every redraw asks for it.
let fontFamily = null;

export function pageFont() {
  if (!fontFamily) fontFamily = getComputedStyle(document.body).fontFamily || 'sans-serif';
  return fontFamily;
}
