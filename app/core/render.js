// The one render pass: the sidebar summary and privacy switch, every tool (visible or not) in
// the order the composition root registered them, then the sliders' fill.
import { S, clampBpm } from './state.js';
import { compact } from './format.js';
import { $ } from './dom.js';
import { paintRanges } from './ranges.js';
import { renderPrivacy } from './privacy.js';

// The tools' render functions, handed over once at start by main.js.
let toolRenders = [];

export function registerRenders(renders) {
  toolRenders = [...renders];
}

export function renderSummary() {
  const el = $('summary');
  if (!el) return;
  el.textContent = `A4 = ${compact(S.a4)} Hz\n${compact(S.bpm)} BPM = ${compact(60000 / clampBpm(S.bpm))} ms`;
}

export function renderAll() {
  renderSummary();
  renderPrivacy();
  for (const render of toolRenders) render();
  paintRanges();
}
