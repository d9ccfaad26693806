// A small reader of the Prometheus text format (version 0.0.4), strict enough to catch what a
// scraper would refuse: samples before their TYPE, bad names or labels, histograms whose
// buckets are not cumulative or whose +Inf bucket is not the count.
const NAME = /^[a-zA-Z_:][a-zA-Z0-9_:]*$/;
const LABEL = /^([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\["\\n])*)"$/;
const TYPES = new Set(['counter', 'gauge', 'histogram', 'summary', 'untyped']);

function splitLabels(text) {
  const parts = [];
  let cur = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '\\' && quoted) { cur += c + text[++i]; continue; }
    if (c === '"') quoted = !quoted;
    if (c === ',' && !quoted) { parts.push(cur); cur = ''; continue; }
    cur += c;
  }
  if (quoted) throw new Error(`unclosed label value: {${text}}`);
  if (cur) parts.push(cur);
  return parts;
}

function parseValue(text, line) {
  if (text === '+Inf') return Infinity;
  if (text === '-Inf') return -Infinity;
  if (text === 'NaN') return NaN;
  if (!/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(text)) throw new Error(`bad value in: ${line}`);
  return Number(text);
}

// Gives {families: Map(name -> {type, help}), samples: [{name, labels, value}]}; throws on a fault.
export function parsePrometheusText(text) {
  if (!text.endsWith('\n')) throw new Error('the text must end with a newline');
  const families = new Map();
  const samples = [];
  const familyOf = (name) => {
    if (families.has(name)) return name;
    const base = name.replace(/_(bucket|sum|count)$/, '');
    return families.get(base)?.type === 'histogram' ? base : undefined;
  };
  for (const line of text.slice(0, -1).split('\n')) {
    if (line === '') continue;
    const meta = /^# (HELP|TYPE) (\S+) (.*)$/.exec(line);
    if (meta) {
      const [, kind, name, rest] = meta;
      if (!NAME.test(name)) throw new Error(`bad metric name: ${line}`);
      const family = families.get(name) ?? {};
      if (kind === 'TYPE') {
        if (!TYPES.has(rest)) throw new Error(`bad type: ${line}`);
        if (family.type) throw new Error(`second TYPE: ${line}`);
        if (samples.some((s) => familyOf(s.name) === name)) throw new Error(`TYPE after samples: ${line}`);
        family.type = rest;
      } else {
        family.help = rest;
      }
      families.set(name, family);
      continue;
    }
    if (line.startsWith('#')) continue;
    const m = /^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$/.exec(line);
    if (!m) throw new Error(`bad sample line: ${line}`);
    const labels = {};
    for (const part of m[2] ? splitLabels(m[2]) : []) {
      const l = LABEL.exec(part);
      if (!l) throw new Error(`bad label ${part} in: ${line}`);
      if (l[1] in labels) throw new Error(`label twice in: ${line}`);
      labels[l[1]] = l[2];
    }
    if (!familyOf(m[1])) throw new Error(`sample without TYPE: ${line}`);
    samples.push({ name: m[1], labels, value: parseValue(m[3], line) });
  }
  checkHistograms(families, samples);
  return { families, samples };
}

function checkHistograms(families, samples) {
  for (const [name, family] of families) {
    if (family.type !== 'histogram') continue;
    const series = new Map();
    for (const s of samples) {
      if (!s.name.startsWith(name + '_')) continue;
      const { le, ...rest } = s.labels;
      const key = JSON.stringify(rest);
      const entry = series.get(key) ?? { buckets: [] };
      if (s.name === `${name}_bucket`) entry.buckets.push([parseValue(le, s.name), s.value]);
      else if (s.name === `${name}_count`) entry.count = s.value;
      else if (s.name === `${name}_sum`) entry.sum = s.value;
      series.set(key, entry);
    }
    for (const [key, { buckets, count, sum }] of series) {
      if (count === undefined || sum === undefined) throw new Error(`${name}${key}: no _count or _sum`);
      for (let i = 1; i < buckets.length; i++) {
        if (!(buckets[i][0] > buckets[i - 1][0])) throw new Error(`${name}${key}: bucket bounds not rising`);
        if (buckets[i][1] < buckets[i - 1][1]) throw new Error(`${name}${key}: buckets not cumulative`);
      }
      const last = buckets.at(-1);
      if (!last || last[0] !== Infinity || last[1] !== count) throw new Error(`${name}${key}: +Inf bucket is not the count`);
    }
  }
}

// The value of the one sample with this name and these labels (others may be there too);
// `missing` when there is none and it is given.
export function sampleValue(parsed, name, labels = {}, missing = undefined) {
  const found = parsed.samples.filter((s) => s.name === name &&
    Object.entries(labels).every(([k, v]) => s.labels[k] === v));
  if (found.length === 0 && missing !== undefined) return missing;
  if (found.length !== 1) throw new Error(`${found.length} samples of ${name} ${JSON.stringify(labels)}`);
  return found[0].value;
}
