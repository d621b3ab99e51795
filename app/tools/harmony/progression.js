// The progression is a list of scale degrees, so a change of key relabels and transposes it.
import { clampBpm } from '../../core/state.js';

// Option values are the degree lists as comma-separated numbers; labels join the romans.
export const PRESETS = {
  major: [
    { label: 'I–V–vi–IV', degrees: [0, 4, 5, 3] },
    { label: 'I–vi–IV–V', degrees: [0, 5, 3, 4] },
    { label: 'ii–V–I', degrees: [1, 4, 0] },
    { label: 'I–IV–vi–V', degrees: [0, 3, 5, 4] },
  ],
  minor: [
    { label: 'i–VI–III–VII', degrees: [0, 5, 2, 6] },
    { label: 'i–iv–v–i', degrees: [0, 3, 4, 0] },
    { label: 'i–VII–VI–v', degrees: [0, 6, 5, 4] },
    { label: 'ii°–v–i', degrees: [1, 4, 0] },
  ],
};

export const PRESET_PROMPT = '✦ Presets…';

export const presetsFor = (isMin) => PRESETS[isMin ? 'minor' : 'major'];

// The degrees of a preset option's value; null for the prompt or anything that is not a list
// of degrees.
export function parsePreset(value) {
  if (typeof value !== 'string' || !/^[0-6](,[0-6])*$/.test(value)) return null;
  return value.split(',').map(Number);
}

// Two beats per chord at the shared tempo.
export const chordMs = (bpm) => 120000 / clampBpm(bpm);

// The step after `step` in a progression of `len` chords. Removing entries may leave `step`
// past the end: counting simply continues modulo the new length.
export function nextStep(step, len) {
  return len > 0 ? ((step ?? -1) + 1) % len : null;
}

export const bpmNote = (bpmText) => `${bpmText} BPM · 2 beats/chord`;
