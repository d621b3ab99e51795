// The Tempo tool's settings: the detection card's tempo range, kept under a key of its own so the
// one stored record keeps its form.
import { oneOf, ownSetting } from '../../core/settings.js';
import { RANGE_CHOICES, RANGE_DEFAULT } from './detect/range.js';

export const RANGE_KEY = 'tovanel.tempoRange';

export default {
  own: { tRange: ownSetting(RANGE_KEY, RANGE_DEFAULT, oneOf(RANGE_CHOICES.map((c) => c.id))) },
};
