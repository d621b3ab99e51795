// The Overtones tool's face.
import { bindOvertones, renderOvertones, stopSweep } from './overtones.js';
import settings from './settings.js';

export default { id: 'overtones', bind: bindOvertones, render: renderOvertones, stop: stopSweep, settings };
