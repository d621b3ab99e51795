// The Rhythm tool's settings: the pattern's counters and its step length, and the player.
import { oneOf, setting, whole } from '../../core/settings.js';

// The step lengths it offers (1/4, 1/8, 1/16).
export const NOTE_CHOICES = [4, 8, 16];

export default {
  stored: {
    eN: setting(8, whole(1, 16)),
    eK: setting(3, whole(0, 16)),
    eR: setting(0, whole(0, 15)),
    eNote: setting(16, oneOf(NOTE_CHOICES)),
  },
  live: { ePlaying: false, eStep: null },
  // Pulses and rotation depend on the number of steps.
  settle(s) {
    s.eK = Math.min(s.eK, s.eN);
    s.eR = Math.min(s.eR, Math.max(s.eN - 1, 0));
  },
};
