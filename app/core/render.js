// The one render pass: every tool, visible or not, in sidebar order, then the sliders.
import { S, clampBpm } from './state.js';
import { compact } from './format.js';
import { $ } from './dom.js';
import { paintRanges } from './controls.js';
import { renderPrivacy } from './privacy.js';
import { renderTempo } from '../tempo/tempo.js';
import { renderRhythm } from '../tools/rhythm/rhythm.js';
import { renderSpace } from '../tools/space/space.js';
import { renderPitch } from '../tools/pitch/pitch.js';
import { renderTemperament } from '../tools/temperament/temperament.js';
import { renderOvertones } from '../tools/overtones/overtones.js';
import { renderHarmony } from '../tools/harmony/harmony.js';

export function renderSummary() {
  const el = $('summary');
  if (!el) return;
  el.textContent = `A4 = ${compact(S.a4)} Hz\n${compact(S.bpm)} BPM = ${compact(60000 / clampBpm(S.bpm))} ms`;
}

export function renderAll() {
  renderSummary();
  renderPrivacy();
  renderTempo();
  renderRhythm();
  renderSpace();
  renderPitch();
  renderTemperament();
  renderOvertones();
  renderHarmony();
  paintRanges();
}
