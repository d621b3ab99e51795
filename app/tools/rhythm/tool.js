// The Rhythm tool's face.
import { bindRhythm, renderRhythm, stopEuclid } from './rhythm.js';
import settings from './settings.js';

export default { id: 'rhythm', bind: bindRhythm, render: renderRhythm, stop: stopEuclid, settings };
