// One detection run per file: read, decode, mix, envelope, analyse, show. A newer file always
// supersedes an older one; after every wait the run checks that it is still current.
import { $ } from '../../../core/dom.js';
import { clampBpm, change } from '../../../core/state.js';
import { openKey } from '../../../core/key-handoff.js';
import { renderAll } from '../../../core/render.js';
import { audio } from '../../../core/sound.js';
import { stat } from '../../../core/stats.js';
import { current } from './current.js';
import { workerState, cancelDetection, ensureEngine } from './worker-keeper.js';
import { PEAK_COLUMNS, monoMix, peakEnvelope } from './signal.js';
import { checkedKey, hundredths, rescaled } from './texts.js';
import { renderDetect } from './view.js';
import { stopPreview } from './preview.js';
import { ensureFits } from './fit.js';
import { MIN_DURATION } from './engine-limits.js';

export const DEFAULT_NOTE = 'WAV, AIFF, MP3, FLAC · analysed on your device, nothing is uploaded';
const APPLIED_MS = 900;

export function detStatus(title, note, isError) {
  $('t-droptitle').textContent = title;
  const el = $('t-dropnote');
  el.textContent = note;
  el.classList.toggle('derr', Boolean(isError));
}

export function detIdle() {
  detStatus(current.det ? 'Drop another file' : 'Drop an audio file here', DEFAULT_NOTE, false);
}

function messageOf(err) {
  if (typeof err === 'string') return err;
  return (err && typeof err.message === 'string' && err.message) || 'Unsupported file';
}

// The inline engine holds the page thread for the whole analysis; let the status paint first.
function nextPaint() {
  return new Promise((resolve) => {
    const done = () => setTimeout(resolve, 0);
    requestAnimationFrame(done);
    setTimeout(resolve, 100); // no frames come while the window is hidden
  });
}

function decode(bytes) {
  return new Promise((resolve, reject) => {
    // Both forms: some engines report failure only through the callback.
    const p = audio().decodeAudioData(bytes, resolve, (err) => reject(err ?? new Error('Unsupported file')));
    p?.then?.(resolve, (err) => reject(err ?? new Error('Unsupported file')));
  });
}

// Timing marks of the latest run (detect:start … detect:shown), for measuring where time goes.
const MARKS = ['start', 'read', 'decoded', 'mixed', 'engine', 'analysed', 'shown'];
function mark(name) {
  try {
    if (name === 'start') for (const m of MARKS) performance.clearMarks('detect:' + m);
    performance.mark('detect:' + name);
  } catch {
    // timing is a nicety
  }
}

function checkedResult(result) {
  if (!result || !Number.isFinite(result.bpm) || result.bpm <= 0) throw new Error('Analysis failed');
  return result;
}

export async function detectFromFile(file) {
  cancelDetection();
  const run = workerState.detRun;
  mark('start');
  const stillCurrent = () => workerState.detRun === run;
  stopPreview();
  const name = file.name;
  const zone = $('t-drop');
  zone.classList.add('busy');
  detStatus('Analysing ' + name, 'decoding…', false);
  try {
    await ensureFits(file);
    if (!stillCurrent()) return;
    const engine = ensureEngine(); // the worker comes up while the file is read and decoded
    const bytes = await file.arrayBuffer();
    if (!stillCurrent()) return;
    mark('read');
    const buffer = await decode(bytes);
    if (!stillCurrent()) return;
    mark('decoded');
    if (buffer.duration < MIN_DURATION) throw new Error('File is too short to detect a tempo');
    detStatus('Analysing ' + name, 'finding onsets…', false);
    const mono = monoMix(buffer);
    const peaks = peakEnvelope(mono, PEAK_COLUMNS);
    mark('mixed');
    const eng = await engine;
    if (!stillCurrent()) return;
    if (eng.kind === 'inline') {
      await nextPaint();
      if (!stillCurrent()) return;
    }
    mark('engine');
    const result = checkedResult(
      await eng.run({ samples: mono, sampleRate: buffer.sampleRate, duration: buffer.duration }),
    );
    if (!stillCurrent()) return;
    mark('analysed');
    current.det = {
      name,
      buffer,
      peaks,
      duration: buffer.duration,
      bpm: result.bpm,
      offset: result.beatOffset,
      downbeat: result.downbeat,
      confidence: result.confidence,
      snapped: result.snapped ?? null,
      alternatives: Array.isArray(result.alternatives) ? result.alternatives : [],
      key: checkedKey(result.key),
    };
    stat('detect-bpm');
    $('t-detect').classList.add('hasresult');
    detIdle();
    // A preview of the earlier file would run its audio under the new waveform.
    stopPreview();
    renderDetect();
    mark('shown');
  } catch (err) {
    if (stillCurrent()) detStatus('Could not analyse ' + name, messageOf(err), true);
  } finally {
    if (stillCurrent()) zone.classList.remove('busy');
  }
}

export function rescaleDetected(factor) {
  const det = current.det;
  if (!det) return;
  const next = rescaled(det.bpm, factor);
  if (next === null) return;
  stopPreview();
  det.bpm = next;
  det.snapped = null; // a whole number of bars no longer holds for the new tempo
  renderDetect();
}

let appliedTimer = 0;

export function useDetected() {
  if (!current.det) return;
  change({ bpm: clampBpm(hundredths(current.det.bpm)) }, renderAll);
  const b = $('t-use');
  b.textContent = 'Applied';
  clearTimeout(appliedTimer);
  appliedTimer = setTimeout(() => (b.textContent = 'Use this BPM'), APPLIED_MS);
}

// Opens the detected key in the tool that shows keys (Harmony): selected there as a pick on its
// wheel selects it (without the chord it sounds there), then shown as its sidebar entry shows it.
export function openKeyInHarmony() {
  openKey(current.det?.key);
}
