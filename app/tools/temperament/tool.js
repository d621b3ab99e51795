// The Temperament tool's face.
import { bindTemperament, renderTemperament, stopTet } from './temperament.js';

export default { id: 'temperament', bind: bindTemperament, render: renderTemperament, stop: stopTet };
