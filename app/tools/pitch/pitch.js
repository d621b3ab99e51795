// The Pitch tool: the concert pitch every tool tunes to, and the table of note frequencies.
import { S, NAMES, A4_DEFAULT, A4_HIGH, A4_LOW, change, noteHz } from '../../core/state.js';
import { $, setVal } from '../../core/dom.js';
import { f1, compact } from '../../core/format.js';
import { setMetric } from '../../core/copy.js';
import { bindLiveNumber } from '../../core/controls.js';
import { renderAll } from '../../core/render.js';
import { OCTAVES, isSharp } from './notes.js';

function tableMarkup() {
  const head =
    '<tr><th>Note</th>' + OCTAVES.map((o) => `<th${o === 4 ? ' class="p-o4"' : ''}>${o}</th>`).join('') + '</tr>';
  const rows = NAMES.map((name, pc) => {
    const sharp = isSharp(pc);
    const cells = OCTAVES.map((o) => {
      const v = f1(noteHz(pc, o));
      const cls = pc === 9 && o === 4 ? 'copy p-a4cell' : 'copy';
      return `<td class="${cls}" data-cv="${v}">${v}</td>`;
    }).join('');
    return (
      `<tr${pc % 2 ? ' class="stripe"' : ''}>` +
      `<td${sharp ? ' class="p-sharp"' : ''}><span class="notebar"${sharp ? '' : ' style="background:var(--teal)"'}></span>${name}</td>` +
      cells +
      '</tr>'
    );
  });
  return `<thead>${head}</thead><tbody>${rows.join('')}</tbody>`;
}

export function renderPitch() {
  if (!$('tab-pitch')) return;
  setMetric('p-m1', f1(S.a4));
  setMetric('p-m2', f1(noteHz(0, 4)));
  setMetric('p-m3', f1(noteHz(9, 3)));
  setVal('p-a4', compact(S.a4));
  $('p-slider').value = Math.round(S.a4);
  $('p-table').innerHTML = tableMarkup();
}

const setA4 = (v) => change({ a4: v }, renderAll);

export function bindPitch() {
  if (!$('tab-pitch')) return;
  bindLiveNumber('p-a4', { min: A4_LOW, max: A4_HIGH, fallback: A4_DEFAULT }, 'a4');
  const slider = $('p-slider');
  slider.addEventListener('input', () => setA4(Number(slider.value)));
  $('p-reset').addEventListener('click', () => setA4(A4_DEFAULT));
}
