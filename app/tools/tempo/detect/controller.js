// One detection run per file: read, decode, mix, envelope, analyse, show. A newer run always
// supersedes an older one (the crate's queue starts each only when the one before has ended);
// after every wait the run checks that it is still current. `onEnd` hears how a run ended:
// { record } shown, { error } with its message, or { cancelled }.
import { $ } from '../../../core/dom.js';
import { S, change, clampBpm } from '../../../core/state.js';
import { openKey } from '../../../core/key-handoff.js';
import { renderAll } from '../../../core/render.js';
import { audio } from '../../../core/sound.js';
import { stat } from '../../../core/stats.js';
import { current } from './current.js';
import { workerState, cancelDetection, ensureEngine } from './worker-keeper.js';
import { PEAK_COLUMNS, mixWithPeaks } from './signal.js';
import { checkedKey, checkedRange, hundredths, rescaled } from './texts.js';
import { renderDetect, renderDetectRange, revealResult } from './view.js';
import { regridClicks, stopPreview } from './preview.js';
import { ensureFits } from './fit.js';
import { rangeOf } from './range.js';
import { MIN_DURATION } from './engine-limits.js';
import { decodeFresh } from './decode.js';
import { NOT_PCM, readPcmFile } from './pcm-input.js';
import { UNREADABLE } from './dropped-file.js';
import { checkedOverview } from './worker/overview.js';
import { EMPTY, readError, readWithProgress } from './read-file.js';
import { beginProgress, endProgress, markEarlier, setStage } from './progress.js';
import { failure } from './worker/failures.js';
import { endMessage, partMessage } from './worker/protocol.js';

export const DEFAULT_NOTE = 'WAV, AIFF, FLAC, MP3, Ogg, Opus, M4A · analysed on your device, nothing is uploaded';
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

export { EMPTY };

// The engine's own texts for a file that went away or cannot be read, in the card's words.
const READ_ERRORS = { NotFoundError: 'File was moved or deleted', NotReadableError: UNREADABLE };

// Resolves once the page has had its turn: input and painting that waited are handled first.
function yieldToPage() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// The file's bytes, its progress on the card as they come; null once the run is no longer current.
async function readWhole(file, stillCurrent) {
  let bytes;
  try {
    bytes = await readWithProgress(file, (got, size) => size && setStage('reading', got / size), stillCurrent);
  } catch (err) {
    throw readError(err, READ_ERRORS);
  }
  if (bytes && !bytes.byteLength) throw new Error(EMPTY);
  return bytes;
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

// The file of the run under way once it is decoded ({ run, name, buffer }): a change of range
// restarts its analysis from this buffer instead of reading the file again.
let held = null;

// Music whose tempo moves: the engine's tracked beats, which the grid and the click then follow
// instead of the evenly spaced one ({ beats: null } for steady music).
function trackedBeats(result) {
  const v = result.variation;
  const beats = result.beats;
  const varies = v?.verdict === 'varies' && Array.isArray(beats) && beats.length > 1 && beats.every(Number.isFinite);
  if (!varies) return { beats: null, firstDownbeat: 0, varies: null };
  const first = Array.isArray(result.tempoMap) && result.tempoMap.length ? beats.indexOf(result.tempoMap[0].time) : 0;
  return { beats, firstDownbeat: Math.max(0, first), varies: { low: v.low, high: v.high } };
}

// The record the card shows, from an engine result. The grid shown starts as the detected one;
// `detected` keeps it for the way back from an alternative (altIndex >= 0).
function resultRecord(name, buffer, peaks, result) {
  const detected = {
    bpm: result.bpm,
    offset: result.beatOffset,
    downbeat: result.downbeat,
    snapped: result.snapped ?? null,
    ...trackedBeats(result),
  };
  const alternatives = Array.isArray(result.alternatives) ? result.alternatives : [];
  const grids = Array.isArray(result.alternativeGrids) ? result.alternativeGrids : [];
  return {
    name,
    buffer,
    peaks,
    overview: checkedOverview(result.overview),
    duration: buffer.duration,
    ...detected,
    confidence: result.confidence,
    levelConfidence: Number.isFinite(result.levelConfidence) ? result.levelConfidence : null,
    alternatives,
    // One grid per alternative; an engine that gives none leaves the alternative at the
    // detected grid's offset and downbeat.
    alternativeGrids: alternatives.map((bpm, i) => {
      const g = grids[i];
      const ok = g && Number.isFinite(g.bpm) && g.bpm > 0 && Number.isFinite(g.beatOffset);
      return ok
        ? { bpm: g.bpm, offset: g.beatOffset, downbeat: ((g.downbeat % 4) + 4) % 4 || 0 }
        : { bpm, offset: detected.offset, downbeat: detected.downbeat };
    }),
    key: checkedKey(result.key),
    range: checkedRange(result.range),
    detected,
    altIndex: -1,
  };
}

// Analyses decoded audio with the tempo range chosen now and shows the result. `peaks` may come
// with it (a re-analysis of the file shown reuses them).
async function analyseBuffer(run, stillCurrent, name, buffer, peaks) {
  held = { run, name, buffer };
  setStage('analysing', 0);
  const eng = await ensureEngine();
  if (!stillCurrent()) return;
  if (eng.kind === 'inline') {
    await nextPaint();
    if (!stillCurrent()) return;
  }
  const range = rangeOf(S.tRange);
  // The mix goes to the engine in parts as it is made, in slices so that six minutes of stereo
  // never hold up the page: the engine reads each part while the page mixes the next.
  const signal = { sampleRate: buffer.sampleRate, count: buffer.length, range };
  let first = true;
  const handOver = (part) => {
    eng.send(partMessage(signal, part, first));
    first = false;
  };
  // The engine's intake is the analysis's progress; once it has every sample it finishes.
  eng.onTaken = (taken) => {
    if (!stillCurrent() || !Number.isFinite(taken)) return;
    if (taken >= buffer.length) setStage('finishing');
    else setStage('analysing', taken / buffer.length);
  };
  let result;
  let shownPeaks;
  try {
    const mixed = await mixWithPeaks(buffer, PEAK_COLUMNS, () => yieldToPage().then(stillCurrent), handOver);
    if (!mixed || !stillCurrent()) return;
    shownPeaks = peaks ?? mixed.peaks;
    mark('mixed');
    mark('engine');
    result = checkedResult(await eng.run(endMessage(buffer.duration)));
  } finally {
    eng.onTaken = null;
  }
  if (!stillCurrent()) return;
  mark('analysed');
  const sameAudio = current.det?.buffer === buffer;
  current.det = resultRecord(name, buffer, shownPeaks, result);
  markEarlier(null);
  stat('detect-bpm');
  $('t-detect').classList.add('hasresult');
  detIdle();
  // A preview of the earlier file would run its audio under the new waveform; one of the same
  // audio, analysed again in another range, plays on with the click on the new grid.
  if (sameAudio) regridClicks();
  else stopPreview();
  renderDetect();
  revealResult();
  mark('shown');
  return true;
}

// One run: `work` does the waiting; failures of the current run end on the card. A new file
// stops the preview; a new analysis of the audio shown lets it play on.
async function runDetection(name, work, { keepPreview = false, onEnd = null } = {}) {
  cancelDetection();
  held = null;
  const run = workerState.detRun;
  mark('start');
  const stillCurrent = () => workerState.detRun === run;
  if (!keepPreview) stopPreview();
  const zone = $('t-drop');
  zone.classList.add('busy');
  // Until this run answers, whatever result shows belongs to an earlier file (or analysis).
  beginProgress((note) => detStatus('Analysing ' + name, note, false), current.det?.name);
  let outcome = { cancelled: true };
  try {
    if ((await work(run, stillCurrent)) === true && stillCurrent()) outcome = { record: current.det };
  } catch (err) {
    if (stillCurrent()) {
      outcome = { error: messageOf(err) };
      detStatus('Could not analyse ' + name, outcome.error, true);
    }
  } finally {
    if (stillCurrent()) {
      zone.classList.remove('busy');
      held = null;
      endProgress();
    }
  }
  onEnd?.(outcome);
}

// Cancel: the run under way ends at its next step (within a slice of work, a chunk of the file,
// or at once for a worker's analysis) and the earlier result is the current one again, with its
// audio for the preview. A decoding under way cannot be stopped: its outcome is dropped.
export function cancelRun() {
  const zone = $('t-drop');
  if (!zone.classList.contains('busy')) return;
  cancelDetection();
  held = null;
  zone.classList.remove('busy');
  endProgress();
  markEarlier(null);
  detIdle();
  if (current.det) renderDetect();
}

export function detectFromFile(file, onEnd = null) {
  const name = file.name;
  return runDetection(name, async (run, stillCurrent) => {
    try {
      setStage('reading', 0);
      // An empty file is refused before anything reads or decodes it.
      if (file.size === 0) throw new Error(EMPTY);
      await ensureFits(file);
      if (!stillCurrent()) return;
      ensureEngine(); // the worker comes up while the file is read and decoded
      // PCM is read and decoded here in pieces; anything else goes whole to the web engine.
      const pcm = await readPcmFile(file, {
        pause: () => yieldToPage().then(stillCurrent),
        onProgress: (done, frames) => setStage('reading', done / frames),
        minSeconds: MIN_DURATION,
      }).catch((err) => {
        throw readError(err, READ_ERRORS);
      });
      if (!pcm || !stillCurrent()) return;
      let buffer = pcm.buffer;
      if (pcm === NOT_PCM) {
        const bytes = await readWhole(file, stillCurrent);
        if (!bytes || !stillCurrent()) return;
        mark('read');
        setStage('decoding');
        buffer = await decodeFresh(bytes, audio().sampleRate);
        if (!stillCurrent()) return;
      }
      mark('decoded');
      if (buffer.duration < MIN_DURATION) throw failure('tooShort');
      return await analyseBuffer(run, stillCurrent, name, buffer, null);
    } finally {
      file.release?.(); // a grant held for this run alone ends with it
    }
  }, { onEnd });
}

// The tempo range chosen: stored under its own key, then the file is analysed again from the
// audio already decoded: the file under analysis (its run restarts), else the file shown. A file
// still being read or decoded takes the new range when it reaches the engine.
export function chooseRange(id, onEnd = null) {
  if (id === S.tRange) return;
  change({ tRange: id }, renderDetectRange);
  const source = held ?? (current.det && !$('t-drop').classList.contains('busy') ? current.det : null);
  if (!source) return;
  const { name, buffer } = source;
  const shown = source === current.det;
  const peaks = shown ? current.det.peaks : null;
  return runDetection(name, (run, stillCurrent) => analyseBuffer(run, stillCurrent, name, buffer, peaks), {
    keepPreview: shown || buffer === current.det?.buffer,
    onEnd,
  });
}

export function rescaleDetected(factor) {
  const det = current.det;
  if (!det) return;
  const next = rescaled(det.bpm, factor);
  if (next === null) return;
  stopPreview();
  det.bpm = next;
  det.snapped = null; // a whole number of bars no longer holds for the new tempo
  // The tracked beats are those of the tempo they were tracked at: back there, they return.
  const source = det.altIndex >= 0 ? null : det.detected;
  det.beats = source && next === source.bpm ? source.beats : null;
  renderDetect();
}

// Shows alternative i with its own grid (i < 0: the detected tempo again). The preview goes on,
// and its click follows the grid now shown.
export function showAlternative(i) {
  const det = current.det;
  if (!det) return;
  const grid = i >= 0 ? det.alternativeGrids[i] : det.detected;
  if (!grid) return;
  det.bpm = grid.bpm;
  det.offset = grid.offset;
  det.downbeat = grid.downbeat;
  det.beats = i >= 0 ? null : det.detected.beats;
  det.firstDownbeat = i >= 0 ? 0 : det.detected.firstDownbeat;
  det.snapped = i >= 0 ? null : det.detected.snapped;
  det.altIndex = i >= 0 ? i : -1;
  renderDetect();
  regridClicks();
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
