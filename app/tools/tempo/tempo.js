// The Tempo tool: the tempo control (field, slider, tap pad and Space key), metric tiles and
// the Subdivision Matrix.
import { S } from '../../core/state.js';
import { f2 } from '../../core/format.js';
import { $ } from '../../core/dom.js';
import { setMetric } from '../../core/copy.js';
import { bindTempoControl, renderTempoControl } from '../../core/tempo-control.js';
import { tempoMetrics, tempoRows } from './tempo-model.js';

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
  renderTempoControl('t');
  const m = tempoMetrics(S.bpm);
  setMetric('t-m1', m.quarter + ' ms', m.quarter);
  setMetric('t-m2', m.dottedEighth + ' ms', m.dottedEighth);
  setMetric('t-m3', m.sixteenthHz, m.sixteenthHz);
  const table = $('t-table');
  if (table) table.innerHTML = tableHtml(S.bpm);
}

export function bindTempo() {
  bindTempoControl('t', 'tempo');
}
