// The Rhythm tool's face.
import { bindRhythm, renderRhythm, stopEuclid } from './rhythm.js';

export default { id: 'rhythm', bind: bindRhythm, render: renderRhythm, stop: stopEuclid };
