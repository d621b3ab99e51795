// The Tempo tool: tempo field and slider, tap tempo (button and Space key), metric tiles and the
// Subdivision Matrix.
import { S, persist } from '../core/state.js';
import { compact, f2 } from '../core/format.js';
import { $, setVal } from '../core/dom.js';
import { stat } from '../core/stats.js';
import { bindBpm } from '../core/controls.js';
import { setMetric } from '../core/copy.js';
import { renderAll } from '../core/render.js';
import { addTap } from './tap.js';
import { tempoMetrics, tempoRows } from './tempo-model.js';

// Tap times of the current series; kept across tool switches, never stored.
const taps = [];

export function tap() {
  const { first, bpm } = addTap(taps, performance.now());
  if (first) stat('tap-tempo');
  if (bpm === null) return;
  S.bpm = bpm;
  persist();
  renderAll();
}

const barColour = (num, den) => {
  if (num === 1 && den === 1) return 'var(--teal)';
  if (num === 1 && den === 4) return 'var(--saffron)';
  return 'rgba(0, 0, 0, 0.2)';
};

const msCell = (v) => `<td class="copy" data-cv="${f2(v)}">${f2(v)} ms</td>`;

function tableHtml(bpm) {
  const head = '<tr><th>Note</th><th>Straight</th><th>Dotted</th><th>Triplet</th><th>Hz</th></tr>';
  const rows = tempoRows(bpm).map((r, i) => {
    const cls = [i % 2 === 1 ? 'stripe' : '', r.num === 1 && r.den === 1 ? 'whole-note' : ''].filter(Boolean).join(' ');
    return (
      `<tr${cls ? ` class="${cls}"` : ''}>` +
      `<td><span class="notebar" style="background:${barColour(r.num, r.den)}"></span>${r.num}/${r.den}</td>` +
      msCell(r.straight) + msCell(r.dotted) + msCell(r.triplet) +
      `<td class="copy hz" data-cv="${r.hz}">${r.hz}</td></tr>`
    );
  });
  return head + rows.join('');
}

export function renderTempo() {
  setVal('t-bpm', compact(S.bpm));
  const slider = $('t-slider');
  if (slider) slider.value = String(S.bpm);
  const m = tempoMetrics(S.bpm);
  setMetric('t-m1', m.quarter + ' ms', m.quarter);
  setMetric('t-m2', m.dottedEighth + ' ms', m.dottedEighth);
  setMetric('t-m3', m.sixteenthHz, m.sixteenthHz);
  const table = $('t-table');
  if (table) table.innerHTML = tableHtml(S.bpm);
}

const TYPING_TAGS = new Set(['INPUT', 'SELECT', 'TEXTAREA']);

export function bindTempo() {
  bindBpm('t-bpm', 't-slider');
  $('t-tap')?.addEventListener('click', tap);
  // Space taps on the two tools that show a tempo, unless a field has the keyboard. Preventing
  // the default also keeps a focused button from being clicked by the same key.
  document.addEventListener('keydown', (e) => {
    if (e.code !== 'Space') return;
    if (TYPING_TAGS.has(document.activeElement?.tagName)) return;
    if (S.tab !== 'tempo' && S.tab !== 'space') return;
    e.preventDefault();
    tap();
  });
}
