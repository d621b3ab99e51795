// The Temperament tool's face.
import { bindTemperament, renderTemperament, stopTet } from './temperament.js';
import settings from './settings.js';

export default { id: 'temperament', bind: bindTemperament, render: renderTemperament, stop: stopTet, settings };
