// Composition root: load the settings, bind every tool in page order, mark the active tool, render.
import { S, loadState } from './core/state.js';
import { bindControls } from './core/controls.js';
import { bindCopy } from './core/copy.js';
import { bindNav, markActive, registerServiceWorker } from './core/nav.js';
import { bindPrivacy } from './core/privacy.js';
import { renderAll } from './core/render.js';
import { bindTempo } from './tempo/tempo.js';
import { bindDetect } from './tempo/detect.js';
import { bindRhythm } from './tools/rhythm/rhythm.js';
import { bindSpace } from './tools/space/space.js';
import { bindPitch } from './tools/pitch/pitch.js';
import { bindTemperament } from './tools/temperament/temperament.js';
import { bindOvertones } from './tools/overtones/overtones.js';
import { bindHarmony } from './tools/harmony/harmony.js';
import { showReloadNotice } from './core/reload-notice.js';

globalThis.S = S; // for inspection while debugging

loadState((name) => document.getElementById('tab-' + name) !== null);

bindNav();
bindControls();
bindCopy();
bindPrivacy();
bindTempo();
bindDetect();
bindRhythm();
bindSpace();
bindPitch();
bindTemperament();
bindOvertones();
bindHarmony();

markActive();
renderAll();
showReloadNotice();
registerServiceWorker();
