// Shows the current result: tempo, confidence, key, info line, halve/double labels, waveform.
import { $ } from '../../../core/dom.js';
import { current } from './current.js';
import { S } from '../../../core/state.js';
import {
  alternativeButtons,
  confidenceView,
  doubleButton,
  halveButton,
  infoLine,
  keyView,
  otherLevel,
  shownNote,
  tempoCopy,
  tempoText,
} from './texts.js';
import { RANGE_CHOICES } from './range.js';
import { drawWave } from './wave.js';
import { decodeNote } from './pcm-input.js';

function setButton(id, { text, disabled }) {
  const b = $(id);
  b.textContent = text;
  b.disabled = disabled;
}

export function renderDetect() {
  const det = current.det;
  if (!det) return;
  $('t-detlabel').textContent = det.altIndex >= 0 ? 'Alternative tempo' : 'Detected tempo';
  $('t-det').textContent = tempoText(det.bpm);
  $('t-detbox').dataset.cv = tempoCopy(det.bpm);
  const other = otherLevel(det);
  const orLevel = $('t-orlevel');
  orLevel.hidden = !other;
  if (other) {
    orLevel.textContent = other.text;
    orLevel.title = other.title;
  }

  const conf = confidenceView(det.confidence);
  $('t-confbar').style.width = conf.pct + '%';
  const box = $('t-conf');
  box.classList.toggle('mid', conf.cls === 'mid');
  box.classList.toggle('low', conf.cls === 'low');
  $('t-conftext').textContent = conf.text;

  const key = keyView(det.key);
  $('t-key').textContent = key.name;
  $('t-keycode').textContent = key.code ? ` · ${key.code}` : '';
  const keyBox = $('t-keybox');
  keyBox.classList.toggle('nokey', !det.key);
  if (key.copy) keyBox.dataset.cv = key.copy;
  else delete keyBox.dataset.cv;
  if (key.copyWithCode) keyBox.dataset.ccv = key.copyWithCode;
  else delete keyBox.dataset.ccv;
  const keyNote = $('t-keyconf');
  keyNote.textContent = key.note;
  keyNote.classList.toggle('mid', key.cls === 'mid');
  keyNote.classList.toggle('low', key.cls === 'low');
  $('t-keyalt').textContent = key.alt;
  $('t-keychanges').textContent = key.changes;
  $('t-usekey').disabled = !det.key;

  $('t-detnote').textContent = infoLine({ ...det, note: decodeNote(det.buffer) });
  setButton('t-half', halveButton(det.bpm));
  setButton('t-double', doubleButton(det.bpm));
  renderAlternatives(det);
  drawWave();
}

function renderAlternatives(det) {
  const box = $('t-alts');
  const list = $('t-altlist');
  const buttons = alternativeButtons(det);
  box.hidden = buttons.length === 0;
  list.replaceChildren(
    ...buttons.map(({ text, title, on }, i) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.dataset.alt = String(i);
      b.textContent = text;
      b.title = title;
      b.classList.toggle('on', on);
      b.setAttribute('aria-pressed', String(on));
      return b;
    }),
  );
  const note = shownNote(det);
  const shown = $('t-shown');
  shown.hidden = !note;
  if (note) {
    $('t-showntext').textContent = note.text;
    $('t-back').textContent = note.back;
  }
}

// The tempo range choice, built once from the list and marked from S.
export function renderDetectRange() {
  const seg = $('t-range');
  if (!seg) return;
  if (!seg.children.length) {
    for (const { id, label } of RANGE_CHOICES) {
      const b = document.createElement('button');
      b.type = 'button';
      b.dataset.range = id;
      b.textContent = label;
      seg.append(b);
    }
  }
  for (const b of seg.children) {
    const on = b.dataset.range === S.tRange;
    b.classList.toggle('on', on);
    b.setAttribute('aria-pressed', String(on));
  }
}

// After a result for one file: the tempo and key in sight, should the window be too small to
// show them below the drop zone. The page scrolls only as far as it must; nothing moves when they
// are in view already, or when the Tempo tool is not shown.
export function revealResult() {
  const row = $('t-result')?.querySelector('.detrow');
  if (!row || !row.getClientRects().length) return;
  const r = row.getBoundingClientRect();
  if (r.top >= 0 && r.bottom <= (globalThis.innerHeight || document.documentElement.clientHeight)) return;
  row.scrollIntoView({ block: 'nearest' });
}
