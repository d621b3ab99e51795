// The Harmony tool's settings: the key picked on the wheel and the progression, and its player.
import { bool, listOf, setting, whole } from '../../core/settings.js';
import { isDegree } from './keys.js';

export default {
  stored: {
    fIdx: setting(0, whole(0, 11)),
    fMin: setting(false, bool),
    prog: setting([], listOf(isDegree)),
  },
  live: { pPlaying: false, pStep: null },
};
