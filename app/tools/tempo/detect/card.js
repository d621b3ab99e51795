// The "Detect BPM from Audio" card (card.html): file input, actions and preview controls.
import { $ } from '../../../core/dom.js';
import { current } from './current.js';
import {
  cancelRun,
  chooseRange,
  detectFromFile,
  openKeyInHarmony,
  rescaleDetected,
  showAlternative,
  useDetected,
} from './controller.js';
import { drawWave } from './wave.js';
import { bindWave } from './wave-input.js';
import { setClick, startPreview, stopPreview } from './preview.js';
import { renderDetectRange } from './view.js';
import { prepareEngineSoon } from './worker-keeper.js';
import { droppedFile } from './dropped-file.js';

// The host takes real file drops (see dropped-file.js) and the page gets none of them itself; the
// engine's own drop path stays for any engine that hands the page the file again. Should both
// ever come for one drop, the second is dropped: one file dropped is one analysis.
const TWIN_MS = 2000;
let lastDrop = { key: '', via: '', at: -Infinity };
function firstOfTwins(file, via) {
  const key = `${file.name}\u0000${file.size}`;
  const now = performance.now();
  const twin = key === lastDrop.key && via !== lastDrop.via && now - lastDrop.at < TWIN_MS;
  lastDrop = { key, via, at: now };
  return !twin;
}

// A drop the host took: analysed when it landed on the zone, and nothing anywhere else.
function bindHostDrop(zone) {
  window.addEventListener('tovanel-drop', (e) => {
    const drop = e.detail;
    zone.classList.remove('over');
    if (!drop?.count || typeof drop.token !== 'string') return;
    const file = droppedFile(drop);
    const at = document.elementFromPoint(drop.x, drop.y);
    if (at && zone.contains(at) && firstOfTwins(file, 'host')) detectFromFile(file);
    else file.release();
  });
}

function bindDrop(zone) {
  const hover = (e) => {
    e.preventDefault();
    e.stopPropagation();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    zone.classList.add('over');
  };
  zone.addEventListener('dragenter', hover);
  zone.addEventListener('dragover', hover);
  zone.addEventListener('dragleave', (e) => {
    if (!zone.contains(e.relatedTarget)) zone.classList.remove('over');
  });
  zone.addEventListener('dragend', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    e.stopPropagation();
    zone.classList.remove('over');
    const file = e.dataTransfer?.files?.[0];
    if (file && firstOfTwins(file, 'page')) detectFromFile(file);
  });
  // A drop that misses the zone must not make the web view open the file instead of the page.
  for (const type of ['dragover', 'drop']) window.addEventListener(type, (e) => e.preventDefault());
}

function bindChooser(zone) {
  const input = $('t-file');
  zone.addEventListener('click', () => input.click());
  zone.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    // Space here opens the chooser; it is not a tap of the tap-tempo pad.
    e.stopPropagation();
    input.click();
  });
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    input.value = ''; // choosing the same file again is a new run
    if (file) detectFromFile(file);
  });
}

function bindResult() {
  $('t-half').addEventListener('click', () => rescaleDetected(0.5));
  $('t-double').addEventListener('click', () => rescaleDetected(2));
  $('t-use').addEventListener('click', useDetected);
  $('t-cancel').addEventListener('click', cancelRun);
  $('t-usekey').addEventListener('click', openKeyInHarmony);
  $('t-play').addEventListener('click', () => (current.pv ? stopPreview() : startPreview(0)));
  $('t-click').addEventListener('click', () => setClick(!current.click));
  $('t-altlist').addEventListener('click', (e) => {
    const b = e.target.closest('[data-alt]');
    if (!b) return;
    const i = Number(b.dataset.alt);
    showAlternative(current.det?.altIndex === i ? -1 : i);
  });
  $('t-back').addEventListener('click', () => showAlternative(-1));
  $('t-orlevel').addEventListener('click', () => showAlternative(0));
  const wave = $('t-wave');
  bindWave(wave);
  const redraw = () => {
    if (current.det && !current.pv) drawWave();
  };
  window.addEventListener('resize', redraw);
  // Also catches the canvas getting a width again when the Tempo tool is shown after a result
  // arrived while another tool was up.
  if (typeof ResizeObserver === 'function') new ResizeObserver(redraw).observe(wave);
}

function bindRange() {
  renderDetectRange();
  $('t-range').addEventListener('click', (e) => {
    const b = e.target.closest('[data-range]');
    if (b) chooseRange(b.dataset.range);
  });
}

export function bindDetect() {
  const zone = $('t-drop');
  if (!zone) return;
  bindDrop(zone);
  bindHostDrop(zone);
  bindChooser(zone);
  bindRange();
  bindResult();
  prepareEngineSoon();
}
