// The Harmony tool's face.
import { bindHarmony, renderHarmony, stopProg } from './harmony.js';
import settings from './settings.js';

export default { id: 'harmony', bind: bindHarmony, render: renderHarmony, stop: stopProg, settings };
