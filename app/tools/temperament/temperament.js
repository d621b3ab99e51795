// The Temperament tool: the step table of an equal division of the octave and its scale player.
import { S, change } from '../../core/state.js';
import { $, setVal } from '../../core/dom.js';
import { compact, f1, f2 } from '../../core/format.js';
import { stat } from '../../core/stats.js';
import { playSine, playStep } from '../../core/sound.js';
import { stepPlayer } from '../../core/player.js';
import { setMetric } from '../../core/copy.js';
import { bindLiveNumber } from '../../core/controls.js';
import { driftText, driftTone } from '../../core/nearest12.js';
import { REF_MAX, REF_MIN, TET_MAX, TET_MIN, TPRESETS, clampDivisions, stepHz, tetRows, tetTiles } from './tet.js';

const STEP_MS = 300;
const player = stepPlayer('tetPlaying', 'tetStep');

// Divisions the table can draw even if something left S.tetN odd.
const divisions = () => clampDivisions(S.tetN);

export const stopTet = player.stop;

function tick() {
  S.tetStep += 1;
  if (S.tetStep > divisions()) {
    stopTet();
  } else {
    playStep(stepHz(S.tetRef, S.tetStep, divisions()));
  }
  renderTemperament();
}

function startTet() {
  stat('play-temperament');
  player.start({ first: 0, ms: STEP_MS, sound: () => playStep(S.tetRef), tick });
  renderTemperament();
}

// A change of N while the scale plays starts it again from the reference, even when N stayed.
function setDivisions(n) {
  change({ tetN: clampDivisions(n) }, renderTemperament);
  if (S.tetPlaying) startTet();
}

function rowHtml(row, n) {
  const last = row.k === n;
  const bar = row.k === 0 || last ? 'var(--lake)' : 'rgba(0,0,0,0.2)';
  const cls = [row.k % 2 ? 'stripe' : '', row.k === S.tetStep ? 'now' : ''].filter(Boolean).join(' ');
  const hz = f2(row.hz);
  const cents = f1(row.cents);
  const near = row.near;
  return (
    `<tr data-k="${row.k}"${cls ? ` class="${cls}"` : ''}>` +
    `<td class="step"><span class="notebar" style="background:${bar}"></span>${last ? 'octave' : row.k}</td>` +
    `<td class="copy freq" data-cv="${hz}">${hz} Hz</td>` +
    `<td class="copy" data-cv="${row.ratio.toFixed(5)}">×${row.ratio.toFixed(4)}</td>` +
    `<td class="copy" data-cv="${cents}">${cents} ¢</td>` +
    `<td class="near">${near.name} <span class="drift ${driftTone(near.cents)}">${driftText(near.cents)}</span></td>` +
    `</tr>`
  );
}

export function renderTemperament() {
  const n = divisions();
  const tiles = tetTiles(n);
  setMetric('et-m1', ...tiles.scale);
  setMetric('et-m2', ...tiles.step);
  setMetric('et-m3', ...tiles.ratio);
  setVal('et-ref', compact(S.tetRef));
  const nv = $('et-nv');
  if (nv) nv.textContent = String(n);
  const play = $('et-play');
  if (play) play.textContent = S.tetPlaying ? '■ Stop' : '▶ Play scale';
  const body = $('et-rows');
  if (body) body.innerHTML = tetRows(n, S.tetRef, S.a4).map((row) => rowHtml(row, n)).join('');
}

function fillPresets(select) {
  const first = new Option('✦ Presets…', '');
  select.replaceChildren(first, ...TPRESETS.map(([value, label]) => new Option(label, String(value))));
  select.value = '';
}

export function bindTemperament() {
  bindLiveNumber('et-ref', { min: REF_MIN, max: REF_MAX, fallback: 440 }, 'tetRef');
  $('et-minus')?.addEventListener('click', () => setDivisions(Math.max(divisions() - 1, TET_MIN)));
  $('et-plus')?.addEventListener('click', () => setDivisions(Math.min(divisions() + 1, TET_MAX)));

  const preset = $('et-preset');
  if (preset) {
    fillPresets(preset);
    preset.addEventListener('change', () => {
      if (preset.value === '') return;
      const n = Number(preset.value);
      preset.value = '';
      setDivisions(n);
    });
  }

  $('et-play')?.addEventListener('click', () => {
    if (S.tetPlaying) stopTet();
    else startTet();
    renderTemperament();
  });

  // Step and nearest-note cells sound their row; the copy cells belong to the copy listener.
  $('et-rows')?.addEventListener('click', (e) => {
    const cell = e.target.closest('td');
    const row = e.target.closest('tr[data-k]');
    if (!cell || !row || cell.hasAttribute('data-cv')) return;
    playSine(stepHz(S.tetRef, Number(row.dataset.k), divisions()));
  });
}
