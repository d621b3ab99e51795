// Note lengths and rates of the Subdivision Matrix, from the tempo alone.
import { f2 } from '../../core/format.js';

// Fractions of a whole note, from 32 whole notes down to a 128th, in table order.
export const TEMPO_DIVISIONS = [
  [32, 1], [16, 1], [8, 1], [4, 1], [2, 1], [1, 1],
  [1, 2], [1, 4], [1, 8], [1, 16], [1, 32], [1, 64], [1, 128],
];

// Rate of a period of ms milliseconds, in Hz, with enough decimals to stay readable when slow.
export function tempoHz(ms) {
  const hz = 1000 / ms;
  if (hz < 0.1) return hz.toFixed(4);
  if (hz < 1) return hz.toFixed(3);
  return hz.toFixed(2);
}

// One row per note value: lengths in ms (straight, dotted, triplet) and the straight rate.
export function tempoRows(bpm) {
  const q = 60000 / bpm;
  return TEMPO_DIVISIONS.map(([num, den]) => {
    const straight = (q * 4 * num) / den;
    return { num, den, straight, dotted: straight * 1.5, triplet: (straight * 2) / 3, hz: tempoHz(straight) };
  });
}

// The three header tiles: quarter note, dotted eighth, sixteenth-note rate.
export function tempoMetrics(bpm) {
  const q = 60000 / bpm;
  return { quarter: f2(q), dottedEighth: f2((q / 2) * 1.5), sixteenthHz: f2(1000 / (q / 4)) };
}
