// Latencies kept as counts in buckets 1 % wide (10 µs to 10 minutes): millions of samples from
// several generator processes merge by adding counts, and a percentile is read to within 1 %.
const FLOOR_MS = 0.01;
const STEP = Math.log(1.01);
const BUCKETS = 1800;

export class Histogram {
  constructor(counts = new Array(BUCKETS).fill(0), n = 0, max = 0) {
    this.counts = counts;
    this.n = n;
    this.max = max;
  }

  add(ms) {
    const b = ms <= FLOOR_MS ? 0 : Math.min(BUCKETS - 1, Math.ceil(Math.log(ms / FLOOR_MS) / STEP));
    this.counts[b]++;
    this.n++;
    if (ms > this.max) this.max = ms;
  }

  merge(other) {
    for (let i = 0; i < BUCKETS; i++) this.counts[i] += other.counts[i];
    this.n += other.n;
    this.max = Math.max(this.max, other.max);
    return this;
  }

  // The bucket's upper edge, never above the largest sample.
  percentile(p) {
    if (this.n === 0) return NaN;
    const rank = Math.ceil(this.n * p);
    let seen = 0;
    for (let i = 0; i < BUCKETS; i++) {
      seen += this.counts[i];
      if (seen >= rank) return Math.min(this.max, FLOOR_MS * Math.exp(i * STEP));
    }
    return this.max;
  }

  toJSON() {
    return { counts: this.counts, n: this.n, max: this.max };
  }

  static from(json) {
    return new Histogram(json.counts, json.n, json.max);
  }
}

export const fmt = (x) => (Number.isFinite(x) ? x.toFixed(2) : '-');

export const summary = (h) =>
  `p50 ${fmt(h.percentile(0.5))} ms, p95 ${fmt(h.percentile(0.95))} ms, p99 ${fmt(h.percentile(0.99))} ms, max ${fmt(h.max)} ms`;
