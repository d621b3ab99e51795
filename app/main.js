// Composition root: hand the core the tools (their settings, then their renders), load the
// settings, bind the page and every tool in sidebar order, mark the active tool, render. The
// tools come from the one list, tools/list.js; `tools:faces` is made by the build from it: the
// default export of each listed tool's tool.js, in list order. A face is
// { id, bind, render, stop?, settings? }: bind wires the tool's section once, render redraws it
// from S, stop ends its player (the tool switch stops them all), settings declares the members of
// S it owns (core/settings.js).
import faces from 'tools:faces';
import { S, loadState, setUpState } from './core/state.js';
import { bindControls } from './core/controls.js';
import { bindCopy } from './core/copy.js';
import { bindNav, markActive, registerServiceWorker } from './core/nav.js';
import { bindPrivacy } from './core/privacy.js';
import { registerRenders, renderAll } from './core/render.js';
import { showReloadNotice } from './core/reload-notice.js';

globalThis.S = S; // for inspection while debugging

setUpState(faces);
loadState((name) => document.getElementById('tab-' + name) !== null);
registerRenders(faces.map((tool) => tool.render));

bindNav(faces.flatMap((tool) => (tool.stop ? [tool.stop] : [])));
bindControls();
bindCopy();
bindPrivacy();
for (const tool of faces) tool.bind();

markActive();
renderAll();
showReloadNotice();
registerServiceWorker();
