// Euclidean patterns and the Rhythm tool's arithmetic. Pure: no DOM, no state record.

export const MAX_STEPS = 16;

// k pulses spread as evenly as possible over n steps, moved rot steps later (clockwise).
export function euclid(k, n, rot) {
  if (!(n >= 1)) return [];
  const r = ((rot % n) + n) % n;
  const base = Array.from({ length: n }, (_, i) => (i * k) % n < k);
  return base.map((_, i) => base[(((i - r) % n) + n) % n]);
}

// One step in milliseconds; bpm is already limited to the tempo range.
export const stepMs = (bpm, note) => (60000 / bpm) * (4 / note);

// A pattern's name as shown and copied.
export const patternName = (k, n) => `E(${k},${n})`;

// The counter buttons: the new {n, k, r} after one press, with k and r kept inside the pattern.
export function applyCounter({ n, k, r }, op) {
  switch (op) {
    case 'n+': n = Math.min(n + 1, MAX_STEPS); break;
    case 'n-': n = Math.max(n - 1, 1); break;
    case 'k+': k = Math.min(k + 1, n); break;
    case 'k-': k = Math.max(k - 1, 0); break;
    case 'r+': r = Math.min(r + 1, n - 1); break;
    case 'r-': r = Math.max(r - 1, 0); break;
    default: break;
  }
  k = Math.min(k, n);
  r = Math.min(r, Math.max(n - 1, 0));
  return { n, k, r };
}

export const RPRESETS = [
  ['3,8', 'Tresillo · E(3,8)'],
  ['5,8', 'Cinquillo · E(5,8)'],
  ['7,12', 'Bembé · E(7,12)'],
  ['5,16', 'Bossa · E(5,16)'],
  ['4,9', 'Aksak · E(4,9)'],
];

// "k,n" of a preset as whole numbers, or null for anything else.
export function parsePreset(value) {
  const m = /^(\d+),(\d+)$/.exec(String(value));
  if (!m) return null;
  const k = Number(m[1]);
  const n = Number(m[2]);
  return n >= 1 && n <= MAX_STEPS && k <= n ? { k, n } : null;
}

// The wheel: a 430 × 430 drawing, ring of radius 178 around (215, 215), step 0 at the top.
export const WHEEL = { size: 430, cx: 215, cy: 215, ring: 178 };

export function stepPoint(i, n) {
  const a = ((i / n) * 360 - 90) * (Math.PI / 180);
  return [WHEEL.cx + WHEEL.ring * Math.cos(a), WHEEL.cy + WHEEL.ring * Math.sin(a)];
}

export const dotRadius = (n) => (n <= 8 ? 17 : n <= 12 ? 15 : 13);
