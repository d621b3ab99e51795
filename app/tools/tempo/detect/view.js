// Shows the current result: tempo, confidence, key, info line, halve/double labels, waveform.
import { $ } from '../../../core/dom.js';
import { current } from './current.js';
import { confidenceView, doubleButton, halveButton, infoLine, keyView, tempoCopy, tempoText } from './texts.js';
import { drawWave } from './wave.js';

function setButton(id, { text, disabled }) {
  const b = $(id);
  b.textContent = text;
  b.disabled = disabled;
}

export function renderDetect() {
  const det = current.det;
  if (!det) return;
  $('t-det').textContent = tempoText(det.bpm);
  $('t-detbox').dataset.cv = tempoCopy(det.bpm);

  const conf = confidenceView(det.confidence);
  $('t-confbar').style.width = conf.pct + '%';
  const box = $('t-conf');
  box.classList.toggle('mid', conf.cls === 'mid');
  box.classList.toggle('low', conf.cls === 'low');
  $('t-conftext').textContent = conf.text;

  const key = keyView(det.key);
  $('t-key').textContent = key.name;
  const keyBox = $('t-keybox');
  keyBox.classList.toggle('nokey', !det.key);
  if (key.copy) keyBox.dataset.cv = key.copy;
  else delete keyBox.dataset.cv;
  const keyNote = $('t-keyconf');
  keyNote.textContent = key.note;
  keyNote.classList.toggle('mid', key.cls === 'mid');
  keyNote.classList.toggle('low', key.cls === 'low');
  $('t-usekey').disabled = !det.key;

  $('t-detnote').textContent = infoLine(det);
  setButton('t-half', halveButton(det.bpm));
  setButton('t-double', doubleButton(det.bpm));
  drawWave();
}
