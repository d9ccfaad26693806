// A map description of 822 bytes whose nested entities ("billion laughs") expand its name
// to 9·10^9 characters in a parser that applies them. Made here rather than kept as a file,
// so that no tool opening the fixtures expands it.
const levels = ['<!ENTITY l0 "ха-ха-ха!">'];
for (let i = 1; i <= 9; i++) levels.push(`<!ENTITY l${i} "${`&l${i - 1};`.repeat(10)}">`);

export const BILLION_LAUGHS = `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE map [
${levels.join('\n')}
]>
<!--  Описание карты в виде Locus Map: название, шаблон и масштаб.  -->
<map>
  <name>&l9;</name>
  <url>https://tiles.example.org/topo/{z}/{x}/{y}.png</url>
  <maxZoom>16</maxZoom>
</map>
`;
