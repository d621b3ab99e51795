// Note frequencies at a given concert pitch. Pure: a4 is passed in.
import { noteHz } from '../../core/state.js';

export const OCTAVES = [0, 1, 2, 3, 4, 5, 6, 7, 8];

// Frequency of pitch class pc (0 = C … 11 = B) in octave oct at concert pitch a4.
export const freqAt = (a4, pc, oct) => noteHz(pc, oct, a4);

// Sharps are the black keys: C#, D#, F#, G#, A#.
export const isSharp = (pc) => [1, 3, 6, 8, 10].includes(pc);
