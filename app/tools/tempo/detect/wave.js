// Draws the waveform, beat grid and playhead of the current result on the canvas t-wave.
import { $ } from '../../../core/dom.js';
import { current } from './current.js';
import { gridLines, waveHalfHeight } from './grid.js';

const WAVE = 'rgba(38,34,28,0.38)';
const BAR = 'rgba(120,102,153,0.85)';
const BEAT = 'rgba(235,163,61,0.5)';
const PLAYHEAD = 'rgba(173,36,33,0.9)';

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

  ctx.fillStyle = WAVE;
  for (let x = 0; x < w; x++) {
    const a = waveHalfHeight(det.peaks, x, w, h);
    ctx.fillRect(x, h / 2 - a, 1, 2 * a);
  }

  for (const { x, bar } of gridLines(det, w)) {
    ctx.fillStyle = bar ? BAR : BEAT;
    if (bar) ctx.fillRect(x, 0, 1.4, h);
    else ctx.fillRect(x, 0.18 * h, 1, 0.64 * h);
  }

  if (playhead !== undefined) {
    ctx.fillStyle = PLAYHEAD;
    ctx.fillRect((playhead / det.duration) * w, 0, 1.5, h);
  }
}
