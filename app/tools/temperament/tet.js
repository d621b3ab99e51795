// Equal divisions of the octave: the numbers behind the Temperament tool.
import { nearest12 } from '../../core/nearest12.js';

export const TET_MIN = 1;
export const TET_MAX = 53;
export const REF_MIN = 20;
export const REF_MAX = 2000;

// The preset list, in the order it offers them.
export const TPRESETS = [
  [12, '12 — standard tuning'],
  [24, '24 — quarter tones'],
  [19, '19 — near just thirds'],
  [31, '31 — meantone-like'],
  [10, '10 — decaphonic'],
  [9, '9 — experimental'],
  [7, '7 — Thai-like'],
  [5, '5 — near slendro'],
];

// A division count the table can always draw: whole, 1 to 53.
export function clampDivisions(n) {
  if (!Number.isFinite(n)) return 12;
  return Math.min(Math.max(Math.round(n), TET_MIN), TET_MAX);
}

export const stepRatio = (k, n) => Math.pow(2, k / n);
export const stepHz = (ref, k, n) => ref * stepRatio(k, n);

// One row per step k = 0…n, the octave included; the nearest note is measured against a4.
export function tetRows(n, ref, a4) {
  const rows = [];
  for (let k = 0; k <= n; k++) {
    const ratio = stepRatio(k, n);
    const hz = ref * ratio;
    rows.push({ k, hz, ratio, cents: (k * 1200) / n, near: nearest12(hz, a4) });
  }
  return rows;
}

// The three tiles: [shown, copied].
export function tetTiles(n) {
  const step = (1200 / n).toFixed(1);
  const ratio = Math.pow(2, 1 / n).toFixed(5);
  return {
    scale: [`${n}-TET`, String(n)],
    step: [`${step} ¢`, step],
    ratio: [`×${ratio}`, ratio],
  };
}
