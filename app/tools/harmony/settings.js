// The Harmony tool's settings: the key picked on the wheel and the progression, and its player;
// and the notation of the key codes, kept under a key of its own so the one stored record keeps
// its form.
import { bool, listOf, oneOf, ownSetting, setting, whole } from '../../core/settings.js';
import { isDegree } from './keys.js';

export const CODES_KEY = 'tovanel.keyCodes';

export default {
  stored: {
    fIdx: setting(0, whole(0, 11)),
    fMin: setting(false, bool),
    prog: setting([], listOf(isDegree)),
  },
  own: { fCodes: ownSetting(CODES_KEY, 'wheel', oneOf(['wheel', 'open'])) },
  live: { pPlaying: false, pStep: null },
};
