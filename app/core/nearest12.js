// The nearest note of twelve-tone equal temperament to a frequency, and how its drift reads.
import { NAMES } from './state.js';

// MIDI values are taken to a billionth of a semitone. That absorbs the rounding noise of the
// logarithm (about 1e-13), so a frequency that lies on the grid, or exactly halfway between two
// notes, lands there exactly: its drift is +0 and never a hair below, and a half still goes up.
const GRAIN = 1e9;

// { midi: unrounded MIDI value, number: nearest MIDI number (halves upward), name: e.g. "A#4",
//   pc: pitch class, octave, cents: unrounded drift, -50 <= cents < 50 }
export function nearest12(freq, a4) {
  const midi = Math.round((69 + 12 * Math.log2(freq / a4)) * GRAIN) / GRAIN;
  const number = Math.floor(midi + 0.5);
  const pc = ((number % 12) + 12) % 12;
  const octave = Math.floor(number / 12) - 1;
  const cents = (midi - number) * 100 + 0; // + 0 turns a negative zero into zero
  return { midi, number, name: NAMES[pc] + octave, pc, octave, cents };
}

// "+5¢" or "−37¢" (true minus sign): the sign of the unrounded drift, the rounded magnitude.
export const driftText = (cents) => (cents >= 0 ? '+' : '\u2212') + Math.round(Math.abs(cents)) + '¢';

// The tooltip spelling: an ordinary minus sign, a "+" for zero and up.
export const driftAscii = (cents) => (cents >= 0 ? '+' : '-') + Math.round(Math.abs(cents)) + '¢';

// How far off the grid: in tune below 5 cents, noticeable below 20, far off beyond.
export function driftTone(cents) {
  const a = Math.abs(cents);
  return a < 5 ? 'fern' : a < 20 ? 'saffron' : 'lacquer';
}
