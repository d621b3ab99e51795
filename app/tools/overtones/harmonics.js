// The harmonic series of a fundamental: the numbers behind the Overtones tool.
import { nearest12 } from '../../core/nearest12.js';

export const HARMONICS = 16;
export const HNUMBERS = Array.from({ length: HARMONICS }, (_, i) => i + 1);

// Harmonic n of the fundamental f0, with its nearest tempered note against a4.
export function harmonicInfo(n, f0, a4) {
  const freq = f0 * n;
  const near = nearest12(freq, a4);
  return { n, freq, name: near.name, cents: near.cents, midi: near.midi };
}

// Bar height in px: the 1/n amplitude of a sawtooth's harmonic, never so short it vanishes.
export const barHeight = (n) => Math.max(200 / n, 10);

// The enabled harmonics as partials for one chord, lowest first, at sawtooth amplitudes 1/n.
export const partialsOf = (on, f0) =>
  HNUMBERS.filter((n) => on.has(n)).map((n) => ({ freq: f0 * n, amp: 1 / n }));
