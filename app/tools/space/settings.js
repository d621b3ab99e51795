// The Space tool's settings: the custom space's length and pre-delay, from the choices it offers.
import { oneOf, setting } from '../../core/settings.js';
import { BAR_CHOICES, PRE_CHOICES } from './times.js';

export default {
  stored: {
    cBars: setting(1, oneOf(BAR_CHOICES)),
    cPre: setting(64, oneOf(PRE_CHOICES)),
  },
};
