// The tempo control that Tempo and Space both show (markup: core/tempo-control.html, included
// with the tool's id prefix): the field and slider over the one shared tempo, the tap pad, and
// the Space key, which taps while the tool showing the control is up.
import { S, BPM_HIGH, BPM_LOW, BPM_DEFAULT, change } from './state.js';
import { $, setVal } from './dom.js';
import { compact } from './format.js';
import { stat } from './stats.js';
import { bindLiveNumber } from './controls.js';
import { renderAll } from './render.js';
import { addTap } from './tap-tempo.js';

// Tap times of the current series, shared by both pads; kept across tool switches, never stored.
const taps = [];

export function tap() {
  const { first, bpm } = addTap(taps, performance.now());
  if (first) stat('tap-tempo');
  if (bpm === null) return;
  change({ bpm }, renderAll);
}

const TYPING_TAGS = new Set(['INPUT', 'SELECT', 'TEXTAREA']);

// prefix: the tool's element prefix ('t' for t-bpm, t-slider, t-tap); tab: the tool's id.
export function bindTempoControl(prefix, tab) {
  bindLiveNumber(`${prefix}-bpm`, { min: BPM_LOW, max: BPM_HIGH, fallback: BPM_DEFAULT }, 'bpm');
  const slider = $(`${prefix}-slider`);
  slider?.addEventListener('input', () => change({ bpm: Number(slider.value) }, renderAll));
  $(`${prefix}-tap`)?.addEventListener('click', () => tap());
  // Space taps unless a field has the keyboard. Preventing the default also keeps a focused
  // button from being clicked by the same key.
  document.addEventListener('keydown', (e) => {
    if (e.code !== 'Space') return;
    if (TYPING_TAGS.has(document.activeElement?.tagName)) return;
    if (S.tab !== tab) return;
    e.preventDefault();
    tap();
  });
}

export function renderTempoControl(prefix) {
  setVal(`${prefix}-bpm`, compact(S.bpm));
  const slider = $(`${prefix}-slider`);
  if (slider) slider.value = String(S.bpm);
}
