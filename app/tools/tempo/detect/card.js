// The "Detect BPM from Audio" card (card.html): file input, actions and preview controls.
import { $ } from '../../../core/dom.js';
import { current } from './current.js';
import {
  cancelRun,
  chooseRange,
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
import { askHost } from '../../../core/host-channel.js';
import { copyValue } from '../../../core/copy.js';
import { S, change } from '../../../core/state.js';
import { csvText, rowCopy, shownRows, tableText, taggableRows, tagsText } from './crate.js';
import { rangeOf } from './range.js';
import { BEAT_FORMATS, exportNote, exportedFile, rowFile } from './beat-export.js';
import {
  adoptRun,
  cancelQueue,
  clearAll,
  crate,
  giveFiles,
  loadStoredCrate,
  onCrateChange,
  queue,
  removeOne,
  requeue,
  requeueAll,
  rowRunEnd,
  runQueue,
  shownRow,
  stopQueue,
} from './crate-queue.js';
import { buildCrateSort, followCrateScroll, renderCrate } from './crate-view.js';

// The host takes real file drops (see dropped-file.js) and the page gets none of them itself; the
// engine's own drop path stays for any engine that hands the page the files again. Should both
// ever come for one drop of one file, the second is dropped: one file dropped is one analysis.
const TWIN_MS = 2000;
let lastDrop = { key: '', via: '', at: -Infinity };
function firstOfTwins(file, via) {
  const key = `${file.name}\u0000${file.size}`;
  const now = performance.now();
  const twin = key === lastDrop.key && via !== lastDrop.via && now - lastDrop.at < TWIN_MS;
  lastDrop = { key, via, at: now };
  return !twin;
}

// The files of one host drop or opening: { name, size, token } each, in the host's order.
function hostFiles(drop) {
  const files = Array.isArray(drop.files) ? drop.files : [drop];
  return files
    .filter((f) => f && typeof f.token === 'string' && f.token)
    .map((f) => ({ token: f.token, name: String(f.name ?? ''), size: Number(f.size) }));
}

// A drop the host took: its files join the crate when it landed on the zone or the crate, and
// nothing happens anywhere else. Files opened from the command line join wherever they are.
function bindHostDrop(zone) {
  window.addEventListener('tovanel-drop', (e) => {
    const drop = e.detail;
    zone.classList.remove('over');
    if (!drop) return;
    const files = hostFiles(drop);
    const notes = Array.isArray(drop.notes) ? drop.notes.map(String) : [];
    const at = drop.opened ? null : document.elementFromPoint(drop.x, drop.y);
    const onCard = drop.opened || Boolean(at && (zone.contains(at) || $('t-crate').contains(at)));
    if (!onCard) {
      askHost('release', { tokens: files.map((f) => f.token) }).catch(() => {});
      return;
    }
    if (files.length === 1 && !firstOfTwins(droppedFile(files[0]), 'host')) {
      askHost('release', { tokens: [files[0].token] }).catch(() => {});
      return;
    }
    if (files.length || notes.length) giveFiles(files, notes);
  });
  // From here on the host may hand over files: those named at the start are waiting for this.
  // A host that writes tags says so.
  // A host that writes tags also exports beats: both share the command line's writers.
  askHost('ready')
    .then((answer) => {
      $('t-cratetags').hidden = answer !== 'tags';
      $('t-export').hidden = answer !== 'tags';
      $('t-cratexml').hidden = answer !== 'tags';
    })
    .catch(() => {});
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
    const files = [...(e.dataTransfer?.files ?? [])];
    if (files.length === 1 && !firstOfTwins(files[0], 'page')) return;
    if (files.length) giveFiles(files.map((file) => ({ name: file.name, size: file.size, file })));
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
    const files = [...(input.files ?? [])];
    input.value = ''; // choosing the same file again is a new run
    if (files.length) giveFiles(files.map((file) => ({ name: file.name, size: file.size, file })));
  });
}

function bindResult() {
  $('t-half').addEventListener('click', () => rescaleDetected(0.5));
  $('t-double').addEventListener('click', () => rescaleDetected(2));
  $('t-use').addEventListener('click', useDetected);
  // Cancel ends the file under way at once; in a crate the queue stops there too, or it would
  // start that file over.
  $('t-cancel').addEventListener('click', () => {
    cancelQueue();
    cancelRun();
  });
  $('t-usekey').addEventListener('click', openKeyInHarmony);
  bindExport();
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

// A new range applies to every row: with one file, its audio is analysed again as before; with a
// crate, every row that can read its file is analysed again from the file, one by one.
function bindRange() {
  renderDetectRange();
  $('t-range').addEventListener('click', (e) => {
    const b = e.target.closest('[data-range]');
    if (!b || b.dataset.range === S.tRange) return;
    if (crate.rows.length > 1) {
      change({ tRange: b.dataset.range }, renderDetectRange);
      requeueAll();
      return;
    }
    const row = crate.rows[0];
    adoptRun(chooseRange(b.dataset.range, row ? rowRunEnd(row) : null));
  });
}

function bindCrate() {
  buildCrateSort();
  loadStoredCrate();
  onCrateChange(renderCrate);
  followCrateScroll();
  $('t-cratesort').addEventListener('click', (e) => {
    const b = e.target.closest('[data-sort]');
    if (!b) return;
    crate.sort = b.dataset.sort;
    renderCrate(true);
  });
  $('t-cratetempo').addEventListener('change', () => renderCrate(true));
  $('t-cratestop').addEventListener('click', () => (queue.active ? stopQueue() : runQueue()));
  $('t-crateclear').addEventListener('click', clearAll);
  $('t-cratecopy').addEventListener('click', (e) => {
    const rows = shownRows(crate);
    copyValue(tableText(rows), e.currentTarget);
  });
  $('t-cratecsv').addEventListener('click', () => saveCsv());
  $('t-cratetags').addEventListener('click', writeTags);
  $('t-cratexml').addEventListener('click', exportCollection);
  $('t-craterows').addEventListener('click', (e) => {
    const tr = e.target.closest('tr[data-row]');
    if (!tr) return;
    const id = Number(tr.dataset.row);
    const row = crate.rows.find((r) => r.id === id);
    if (!row) return;
    const act = e.target.closest('[data-act]')?.dataset.act;
    if (act === 'copy') return copyValue(rowCopy(row), e.target.closest('button'));
    if (act === 'remove') return removeOne(id);
    if (act === 'retry') return requeue(id, { first: true });
    crate.selected = id;
    renderCrate(true);
    // The row's file in the result view: analysed again from its file, next in the queue.
    if (row.id !== shownRow()?.id || row.state === 'failed') requeue(id, { first: true });
  });
  renderCrate(true);
}

// "Write tags": the first click asks, naming how many files will change; the second writes.
const CONFIRM_MS = 6000;
let tagsAsked = 0;
let tagsTimer = 0;
async function writeTags() {
  const button = $('t-cratetags');
  const rows = taggableRows(crate);
  if (!rows.length) {
    crate.note = 'No analysed file to tag: drop the files again to tag them';
    renderCrate(false);
    return;
  }
  if (!tagsAsked) {
    tagsAsked = rows.length;
    button.textContent = `Write tags to ${rows.length} ${rows.length === 1 ? 'file' : 'files'}?`;
    crate.note = 'The tempo and key go into each file; WAV and AIFF files are skipped. Click again to write.';
    renderCrate(false);
    clearTimeout(tagsTimer);
    tagsTimer = setTimeout(() => {
      tagsAsked = 0;
      button.textContent = 'Write tags';
    }, CONFIRM_MS);
    return;
  }
  clearTimeout(tagsTimer);
  tagsAsked = 0;
  button.textContent = 'Writing tags…';
  button.disabled = true;
  const asked = rows.map((r) => ({
    token: r.token,
    bpm: r.result.bpm,
    ...(r.result.key ? { tonic: r.result.key.tonic, minor: r.result.key.minor } : {}),
  }));
  try {
    const answers = JSON.parse((await askHost('writeTags', { rows: asked })) ?? '[]');
    const byToken = new Map(answers.map((a) => [a.token, a]));
    for (const row of rows) {
      const a = byToken.get(row.token);
      if (a) row.tags = tagsText(a);
    }
    const written = answers.filter((a) => a.status === 'written').length;
    crate.note = `Tags written to ${written} of ${answers.length} files`;
  } catch (err) {
    crate.note = 'Could not write tags: ' + (err?.message || 'the host refused');
  } finally {
    button.textContent = 'Write tags';
    button.disabled = false;
    renderCrate(true);
  }
}

// "Export…" opens the list of formats under the result; a format saves the beats of the file shown
// through the host's save dialog.
function bindExport() {
  const list = $('t-exportlist');
  for (const { format, label, title } of BEAT_FORMATS) {
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.format = format;
    b.textContent = label;
    b.title = title;
    list.append(b);
  }
  $('t-export').addEventListener('click', (e) => {
    const menu = $('t-exportmenu');
    menu.hidden = !menu.hidden;
    e.currentTarget.setAttribute('aria-expanded', String(!menu.hidden));
    $('t-exportnote').textContent = '';
  });
  list.addEventListener('click', (e) => {
    const b = e.target.closest('[data-format]');
    if (b && current.det) exportBeats(b.dataset.format, b);
  });
}

async function exportBeats(format, button) {
  const note = $('t-exportnote');
  const row = shownRow();
  const token = row?.state === 'done' && row.name === current.det.name ? row.token : null;
  if (format === 'xml' && !token) {
    note.textContent = 'The collection needs the file itself: drop it again to export it';
    return;
  }
  note.textContent = '';
  button.disabled = true;
  try {
    const answer = await askHost('exportBeats', { format, files: [exportedFile(current.det, token)] });
    note.textContent = exportNote(format, answer);
  } catch (err) {
    note.textContent = 'Could not export: ' + (err?.message || 'the file could not be written');
  } finally {
    button.disabled = false;
  }
}

// One collection file for every analysed row the host can still name the file of.
async function exportCollection() {
  const rows = taggableRows(crate);
  if (!rows.length) {
    crate.note = 'No analysed file to export: drop the files again to export them';
    renderCrate(false);
    return;
  }
  try {
    const answer = await askHost('exportBeats', { format: 'xml', files: rows.map(rowFile) });
    if (answer === 'saved') crate.note = `Collection of ${rows.length} ${rows.length === 1 ? 'file' : 'files'} saved`;
  } catch (err) {
    crate.note = 'Could not export: ' + (err?.message || 'the file could not be written');
  }
  renderCrate(false);
}

async function saveCsv() {
  const text = csvText(shownRows(crate), rangeOf(S.tRange) !== null);
  try {
    const answer = await askHost('saveText', { name: 'crate.csv', text });
    if (answer === 'saved') crate.note = 'Saved as CSV';
    else if (answer === null) crate.note = 'Saving needs the desktop window: copy the table instead';
  } catch (err) {
    crate.note = 'Could not save: ' + (err?.message || 'the file could not be written');
  }
  renderCrate(false);
}

export function bindDetect() {
  const zone = $('t-drop');
  if (!zone) return;
  bindDrop(zone);
  bindHostDrop(zone);
  bindChooser(zone);
  bindRange();
  bindCrate();
  bindResult();
  prepareEngineSoon();
}
