// The Temperament tool's settings: the number of divisions and the reference, and the player.
import { real, setting, whole } from '../../core/settings.js';
import { REF_MAX, REF_MIN, TET_MAX, TET_MIN } from './tet.js';

export default {
  stored: {
    tetN: setting(12, whole(TET_MIN, TET_MAX)),
    tetRef: setting(440, real(REF_MIN, REF_MAX)),
  },
  live: { tetPlaying: false, tetStep: null },
};
