// The Overtones tool's settings: the fundamental's note and octave; the harmonics switched on and
// the sweep last only as long as the page.
import { setting, whole } from '../../core/settings.js';
import { HNUMBERS } from './harmonics.js';

// The octaves its list offers.
export const OCTAVES = [0, 1, 2, 3, 4];

export default {
  stored: {
    hPC: setting(9, whole(0, 11)),
    hOct: setting(1, whole(OCTAVES[0], OCTAVES.at(-1))),
  },
  live: { hOn: new Set(HNUMBERS), hStep: null, hSweeping: false },
};
