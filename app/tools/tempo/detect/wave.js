// Draws the waveform, beat grid and playhead of the current result on the canvas t-wave, over
// the stretch of the file the view shows (the whole file until the user zooms). Long stretches
// come from the overview the engine made (a few values per column), short ones from the decoded
// samples themselves.
import { $ } from '../../../core/dom.js';
import { current } from './current.js';
import { gridLinesIn, waveHalfHeight } from './grid.js';
import { overviewSpan } from './worker/overview.js';
import { clampView, closestSpan, followView, isWhole, pixelOf, timeAt, wholeView } from './zoom.js';

const WAVE = 'rgba(38,34,28,0.38)';
const BAR = 'rgba(120,102,153,0.85)';
const BEAT = 'rgba(235,163,61,0.5)';
const PLAYHEAD = 'rgba(173,36,33,0.9)';
const HAIRLINE = 1.4;

// The view of the current result: what the user chose for this audio, else the whole file.
export function shownView() {
  const det = current.det;
  if (!det) return null;
  const v = current.view;
  if (!v || v.audio.deref() !== det.buffer) {
    current.view = null;
    return wholeView(det.duration);
  }
  return clampView(v, det.duration, Math.min(v.span, closestSpan(det.duration, det.bpm)));
}

// Shows `view` of the current result from now on. It belongs to the result's audio (a new file
// starts whole, a new analysis of the same audio keeps it) and holds that audio only weakly: a
// long file's samples go with their result.
export function setView(view) {
  const det = current.det;
  if (!det) return;
  current.view = isWhole(view, det.duration) ? null : { start: view.start, span: view.span, audio: new WeakRef(det.buffer) };
}

// [lowest, highest] of the mono mix over samples from..to - 1, from the decoded channels.
function samplesSpan(buffer, from, to) {
  const channels = buffer.numberOfChannels;
  const a = Math.max(0, Math.min(from, buffer.length - 1));
  const b = Math.max(a + 1, Math.min(to, buffer.length));
  if (channels < 1 || a >= buffer.length) return [0, 0];
  const data = [];
  for (let ch = 0; ch < channels; ch++) data.push(buffer.getChannelData(ch));
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = a; i < b; i++) {
    let v = 0;
    for (let ch = 0; ch < channels; ch++) v += data[ch][i];
    v /= channels;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  return [lo, hi];
}

function drawWaveform(ctx, det, view, w, h) {
  ctx.fillStyle = WAVE;
  const mid = h / 2;
  const scale = h / 2 - 2;
  const rate = det.buffer?.sampleRate;
  const ov = det.overview;
  if (!rate || (!ov && !det.buffer?.getChannelData)) {
    // Only the 1600-column envelope: the whole file, symmetric.
    for (let x = 0; x < w; x++) {
      const a = waveHalfHeight(det.peaks, x, w, h);
      ctx.fillRect(x, mid - a, 1, 2 * a);
    }
    return;
  }
  for (let x = 0; x < w; x++) {
    const from = Math.floor(timeAt(view, x, w) * rate);
    const to = Math.max(from + 1, Math.floor(timeAt(view, x + 1, w) * rate));
    const [lo, hi] = (ov && overviewSpan(ov, from, to)) ?? samplesSpan(det.buffer, from, to);
    let top = mid - hi * scale;
    let bottom = mid - lo * scale;
    if (bottom - top < HAIRLINE) {
      const c = (top + bottom) / 2;
      top = c - HAIRLINE / 2;
      bottom = c + HAIRLINE / 2;
    }
    ctx.fillRect(x, top, 1, bottom - top);
  }
}

export function drawWave(playhead) {
  const det = current.det;
  const cv = $('t-wave');
  if (!det || !cv) return;
  const w = cv.clientWidth;
  const h = cv.clientHeight;
  if (!w) return; // hidden tool: drawn when it shows again
  const r = globalThis.devicePixelRatio || 1;
  // Backing store in device pixels, so lines stay sharp on a dense display.
  if (cv.width !== Math.round(w * r)) {
    cv.width = Math.round(w * r);
    cv.height = Math.round(h * r);
  }
  const ctx = cv.getContext('2d');
  if (!ctx) return;
  ctx.setTransform(r, 0, 0, r, 0, 0);
  ctx.clearRect(0, 0, w, h);

  let view = shownView();
  // While it plays, the view turns its page when the playhead leaves it (not under a dragging hand).
  if (playhead !== undefined && !current.dragging && !isWhole(view, det.duration)) {
    const next = followView(view, playhead, det.duration, view.span);
    if (next !== view) setView((view = next));
  }
  // The stretch shown, for whoever reads the canvas (seconds).
  cv.dataset.start = String(view.start);
  cv.dataset.span = String(view.span);
  drawWaveform(ctx, det, view, w, h);

  for (const { x, bar } of gridLinesIn(det, view, w)) {
    ctx.fillStyle = bar ? BAR : BEAT;
    if (bar) ctx.fillRect(x, 0, 1.4, h);
    else ctx.fillRect(x, 0.18 * h, 1, 0.64 * h);
  }

  if (playhead !== undefined) {
    ctx.fillStyle = PLAYHEAD;
    ctx.fillRect(pixelOf(view, playhead, w), 0, 1.5, h);
  }
}
