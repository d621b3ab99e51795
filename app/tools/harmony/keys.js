// The key model of the circle of fifths: twelve slots in clockwise order, each with a major key
// and its relative minor (the table is core/key-names.js). Names come from the table, pitches
// from arithmetic: F♯ major's leading tone is spelled E♯ but sounds as pitch class 5.
import { S } from '../../core/state.js';
import { SLOTS, longKeyName } from '../../core/key-names.js';

export { SLOTS };

// Key-signature order.
export const SHARPS = ['F♯', 'C♯', 'G♯', 'D♯', 'A♯', 'E♯', 'B♯'];
export const FLATS = ['B♭', 'E♭', 'A♭', 'D♭', 'G♭', 'C♭', 'F♭'];

// The diatonic triads of each mode, degree 0 first. Offsets are semitones above the tonic;
// the minor mode is the natural minor.
export const MAJOR = {
  romans: ['I', 'ii', 'iii', 'IV', 'V', 'vi', 'vii°'],
  suffixes: ['', 'm', 'm', '', '', 'm', '°'],
  qualities: ['maj', 'min', 'min', 'maj', 'maj', 'min', 'dim'],
  offsets: [0, 2, 4, 5, 7, 9, 11],
};
export const MINOR = {
  romans: ['i', 'ii°', 'III', 'iv', 'v', 'VI', 'VII'],
  suffixes: ['m', '°', '', 'm', 'm', '', ''],
  qualities: ['min', 'dim', 'maj', 'min', 'min', 'maj', 'maj'],
  offsets: [0, 2, 3, 5, 7, 8, 10],
};

// The octave every chord root is folded into, so that a progression never jumps registers.
export const CHORD_OCTAVE = 3;

export const wrapSlot = (i) => (((Math.trunc(i) || 0) % 12) + 12) % 12;

export const isDegree = (d) => Number.isInteger(d) && d >= 0 && d <= 6;

export function sigText(acc) {
  if (acc === 0) return '0';
  return acc > 0 ? `${acc}♯` : `${-acc}♭`;
}

export function sigNotes(acc) {
  return acc >= 0 ? SHARPS.slice(0, acc) : FLATS.slice(0, -acc);
}

// The key at a slot and ring. The slot index is folded into the table, so no stored value can
// reach outside it.
export function keyAt(fIdx, fMin) {
  const idx = wrapSlot(fIdx);
  const slot = SLOTS[idx];
  const isMin = fMin === true;
  const mode = isMin ? MINOR : MAJOR;
  return {
    idx,
    slot,
    isMin,
    name: isMin ? slot.min : slot.maj,
    longName: longKeyName(idx, isMin),
    scale: isMin ? [...slot.scale.slice(5), ...slot.scale.slice(0, 5)] : [...slot.scale],
    tonicPC: (7 * idx + (isMin ? 9 : 0)) % 12,
    ...mode,
  };
}

export const selection = () => keyAt(S.fIdx, S.fMin);

export const chordName = (sel, d) => sel.scale[d] + sel.suffixes[d];

// Root pitch class and quality of degree d's triad.
export function degreeChord(sel, d) {
  return { pc: (sel.tonicPC + sel.offsets[d]) % 12, quality: sel.qualities[d] };
}

// The other ring's name in the same slot.
export const relativeName = (sel) => (sel.isMin ? sel.slot.maj : sel.slot.min);

// Neighbours one step clockwise (dominant) and counter-clockwise (subdominant), on the same ring.
export function neighbours(sel) {
  const ring = sel.isMin ? 'min' : 'maj';
  return {
    dominant: SLOTS[(sel.idx + 1) % 12][ring],
    subdominant: SLOTS[(sel.idx + 11) % 12][ring],
  };
}
