// The Space tool: its own tempo control, the reverb table, the custom space and delay picks.
import { S, barMs, change } from '../../core/state.js';
import { $ } from '../../core/dom.js';
import { f1 } from '../../core/format.js';
import { setMetric } from '../../core/copy.js';
import { bindTempoControl, renderTempoControl } from '../../core/tempo-control.js';
import { RPRESETS, DPICKS, spaceTimes, subLine } from './times.js';

const ms = (v) => `${f1(v)} ms`;
const cell = (v, cls = 'copy') => `<td class="${cls}" data-cv="${f1(v)}">${ms(v)}</td>`;

function tableMarkup(bar) {
  const head = '<tr><th>Space</th><th>Pre-delay</th><th>Decay</th><th>Total</th></tr>';
  const rows = RPRESETS.map((p, i) => {
    const t = spaceTimes(bar, p.bars, p.div);
    return (
      `<tr${i % 2 ? ' class="stripe"' : ''}>` +
      `<td><div class="s-name"><span class="notebar" style="background:var(--dusk)"></span><div>${p.name}` +
      `<div class="s-sub">${subLine(p)}</div></div></div></td>` +
      cell(t.pre) +
      cell(t.decay, 'copy s-decay') +
      cell(t.total) +
      '</tr>'
    );
  });
  return `<thead>${head}</thead><tbody>${rows.join('')}</tbody>`;
}

function setResult(id, v) {
  const el = $(id);
  el.dataset.cv = f1(v);
  el.querySelector('.v').textContent = ms(v);
}

export function renderSpace() {
  if (!$('tab-space')) return;
  const bar = barMs();
  renderTempoControl('s');
  setMetric('s-m1', ms(bar), f1(bar));
  setMetric('s-m2', ms(bar / 4), f1(bar / 4));
  setMetric('s-m3', ms(bar / 64), f1(bar / 64));
  $('s-table').innerHTML = tableMarkup(bar);
  for (const b of $('s-bars').querySelectorAll('button[data-b]')) b.classList.toggle('on', Number(b.dataset.b) === S.cBars);
  for (const b of $('s-pre').querySelectorAll('button[data-p]')) b.classList.toggle('on', Number(b.dataset.p) === S.cPre);
  const c = spaceTimes(bar, S.cBars, S.cPre);
  setResult('s-cpre', c.pre);
  setResult('s-cdec', c.decay);
  setResult('s-ctot', c.total);
  $('s-delays').innerHTML = DPICKS.map(
    ([label, frac]) =>
      `<div class="chip s-chip" data-cv="${f1(bar * frac)}"><span class="s-cl">${label}</span><span class="v">${ms(bar * frac)}</span></div>`,
  ).join('');
}

export function bindSpace() {
  if (!$('tab-space')) return;
  bindTempoControl('s', 'space');
  $('s-bars').addEventListener('click', (e) => {
    const b = e.target.closest('[data-b]');
    if (!b) return;
    change({ cBars: Number(b.dataset.b) }, renderSpace);
  });
  $('s-pre').addEventListener('click', (e) => {
    const b = e.target.closest('[data-p]');
    if (!b) return;
    change({ cPre: Number(b.dataset.p) }, renderSpace);
  });
}
