// The Overtones tool's face.
import { bindOvertones, renderOvertones, stopSweep } from './overtones.js';

export default { id: 'overtones', bind: bindOvertones, render: renderOvertones, stop: stopSweep };
