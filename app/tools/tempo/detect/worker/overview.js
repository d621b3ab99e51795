// The waveform's overview: the mono mix's lowest and highest sample per bin, at several bin
// sizes, so that a view of any length is drawn from a few values per pixel column. Made once, in
// the worker, from the parts of the mix as they pass on their way into the engine; stored as
// 8-bit steps of full scale (a few MB for three hours of audio), the lowest rounded down and the
// highest up so that no drawn column is lower than its samples.

// Samples per bin at the finest level; each coarser level joins this many bins of the one below.
export const OVERVIEW_BIN = 256;
export const OVERVIEW_FACTOR = 4;
const STEPS = 127;

const down = (v) => Math.max(-STEPS, Math.min(STEPS, Math.floor(v * STEPS)));
const up = (v) => Math.max(-STEPS, Math.min(STEPS, Math.ceil(v * STEPS)));

// Takes a signal of `count` samples in parts, in order: add(part) for each, then finish() gives
// { bin, factor, count, levels: [{ min, max }] } (Int8Array each, level 0 the finest).
export function overviewBuilder(count) {
  const bins = Math.ceil(Math.max(0, count) / OVERVIEW_BIN);
  const min = new Int8Array(bins);
  const max = new Int8Array(bins);
  let at = 0; // samples taken so far
  let lo = Infinity;
  let hi = -Infinity;
  const close = (i) => {
    if (i >= bins) return;
    min[i] = lo === Infinity ? 0 : down(lo);
    max[i] = hi === -Infinity ? 0 : up(hi);
    lo = Infinity;
    hi = -Infinity;
  };
  return {
    add(part) {
      const n = part.length;
      let i = 0;
      // A bin the last part began.
      for (; i < n && at % OVERVIEW_BIN !== 0; i++) {
        const v = part[i];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
        if (++at % OVERVIEW_BIN === 0) close(at / OVERVIEW_BIN - 1);
      }
      // Whole bins, two samples a step in two pairs of running values: this loop sees every
      // sample of the file, on the worker's way into the engine.
      for (; i + OVERVIEW_BIN <= n; i += OVERVIEW_BIN, at += OVERVIEW_BIN) {
        let lo0 = Infinity;
        let hi0 = -Infinity;
        let lo1 = Infinity;
        let hi1 = -Infinity;
        for (let k = i, end = i + OVERVIEW_BIN; k < end; k += 2) {
          const a = part[k];
          const b = part[k + 1];
          if (a < lo0) lo0 = a;
          if (a > hi0) hi0 = a;
          if (b < lo1) lo1 = b;
          if (b > hi1) hi1 = b;
        }
        const bin = at / OVERVIEW_BIN;
        if (bin < bins) {
          min[bin] = down(lo0 < lo1 ? lo0 : lo1);
          max[bin] = up(hi0 > hi1 ? hi0 : hi1);
        }
      }
      // The rest begins a bin.
      for (; i < n; i++, at++) {
        const v = part[i];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    },
    finish() {
      if (at % OVERVIEW_BIN !== 0) close(Math.floor(at / OVERVIEW_BIN));
      const levels = [{ min, max }];
      for (let below = levels[0]; below.min.length > 1; below = levels[levels.length - 1]) {
        const n = Math.ceil(below.min.length / OVERVIEW_FACTOR);
        const next = { min: new Int8Array(n), max: new Int8Array(n) };
        for (let j = 0; j < n; j++) {
          let a = STEPS;
          let b = -STEPS;
          const end = Math.min(below.min.length, (j + 1) * OVERVIEW_FACTOR);
          for (let k = j * OVERVIEW_FACTOR; k < end; k++) {
            if (below.min[k] < a) a = below.min[k];
            if (below.max[k] > b) b = below.max[k];
          }
          next.min[j] = a;
          next.max[j] = b;
        }
        levels.push(next);
      }
      return { bin: OVERVIEW_BIN, factor: OVERVIEW_FACTOR, count: at, levels };
    },
  };
}

// An overview as it came back from the engine, or null when it is not one.
export function checkedOverview(ov) {
  if (!ov || ov.bin !== OVERVIEW_BIN || ov.factor !== OVERVIEW_FACTOR || !Array.isArray(ov.levels)) return null;
  if (!ov.levels.length || !ov.levels.every((l) => l.min instanceof Int8Array && l.max instanceof Int8Array)) return null;
  return ov;
}

// [lowest, highest] (full scale 1) of the samples from..to - 1, from the coarsest level whose
// bins are no longer than the stretch; null for a stretch shorter than a bin (the caller then
// reads the samples themselves).
export function overviewSpan(ov, from, to) {
  const n = to - from;
  if (!(n >= ov.bin)) return null;
  let level = 0;
  let size = ov.bin;
  while (level + 1 < ov.levels.length && size * ov.factor <= n) {
    level++;
    size *= ov.factor;
  }
  const { min, max } = ov.levels[level];
  const first = Math.max(0, Math.floor(from / size));
  const last = Math.min(min.length, Math.ceil(to / size));
  let a = STEPS;
  let b = -STEPS;
  for (let i = first; i < last; i++) {
    if (min[i] < a) a = min[i];
    if (max[i] > b) b = max[i];
  }
  return first < last ? [a / STEPS, b / STEPS] : [0, 0];
}
