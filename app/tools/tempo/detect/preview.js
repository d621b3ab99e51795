// Preview playback of the detected file, with short fades so that neither a start at an
// arbitrary point nor a stop mid-wave clicks, a playhead that follows the audio clock, and on
// request a click on every beat of the grid shown, scheduled a little ahead on the same clock.
import { $ } from '../../../core/dom.js';
import { audio, cancelTick, scheduleTick } from '../../../core/sound.js';
import { stat } from '../../../core/stats.js';
import { CLICK_LOOKAHEAD, CLICK_WAKE_MS, tickTimes } from './clicks.js';
import { current } from './current.js';
import { drawWave } from './wave.js';

export const PREVIEW_GAIN = 0.9;
export const PREVIEW_FADE = 0.012;
const LEAD = 0.1; // start this far ahead on the audio clock so the fade-in is never late
const TAIL = 0.005; // silence after the fade-out before the source stops

function setButton(text) {
  const b = $('t-play');
  if (b) b.textContent = text;
}

// Schedules the ticks of the grid shown that fall between what is already scheduled and the
// look-ahead, and forgets those that have sounded.
function scheduleClicks(pv) {
  const det = current.det;
  if (!det || current.pv !== pv) return;
  const now = pv.src.context.currentTime;
  const start = Math.max(pv.until, now);
  const end = now + CLICK_LOOKAHEAD;
  const play = { t0: pv.t0, from: pv.from, duration: det.duration };
  for (const { when, accent } of tickTimes(det, play, start, end)) {
    pv.ticks.push({ when, nodes: scheduleTick(accent, when) });
  }
  pv.until = Math.max(pv.until, end);
  pv.ticks = pv.ticks.filter((t) => t.when > now - 1);
}

// Silences every tick that has not begun; those sounding ring out (they last 90 ms).
function cancelClicks(pv) {
  clearInterval(pv.clickTimer);
  pv.clickTimer = 0;
  let now = Infinity;
  try {
    now = pv.src.context.currentTime;
  } catch {
    // without a clock every scheduled tick goes
  }
  for (const t of pv.ticks) if (t.when >= now) cancelTick(t.nodes);
  pv.ticks = pv.ticks.filter((t) => t.when < now);
  pv.until = Number.isFinite(now) ? now : 0;
}

function startClicks(pv) {
  cancelClicks(pv);
  scheduleClicks(pv);
  pv.clickTimer = setInterval(() => scheduleClicks(pv), CLICK_WAKE_MS);
}

function clickButton() {
  const b = $('t-click');
  if (!b) return;
  b.classList.toggle('on', current.click);
  b.setAttribute('aria-pressed', String(current.click));
}

// The click over the preview on or off; a running preview starts or stops ticking at once.
export function setClick(on) {
  current.click = on;
  clickButton();
  const pv = current.pv;
  if (!pv) return;
  if (on) startClicks(pv);
  else cancelClicks(pv);
}

// The grid shown has changed: ticks not yet begun follow the new one from now on.
export function regridClicks() {
  const pv = current.pv;
  if (pv && current.click) startClicks(pv);
}

export function stopPreview() {
  const pv = current.pv;
  if (!pv) return;
  cancelAnimationFrame(pv.raf);
  cancelClicks(pv);
  try {
    const now = pv.src.context.currentTime;
    const g = pv.gain.gain;
    g.cancelScheduledValues(now);
    g.setValueAtTime(g.value, now);
    g.linearRampToValueAtTime(0, now + PREVIEW_FADE);
    pv.src.stop(now + PREVIEW_FADE + TAIL);
  } catch {
    // the page returns to stopped whatever the audio graph says
  }
  current.pv = null;
  setButton('▶ Preview');
  if (current.det) drawWave();
}

export function startPreview(from) {
  stopPreview();
  const det = current.det;
  if (!det) return;
  stat('preview-detected-bpm');
  let ctx, src, gain;
  try {
    ctx = audio();
    src = ctx.createBufferSource();
    src.buffer = det.buffer;
    gain = ctx.createGain();
    gain.gain.value = 0; // silent through the lead-in as well
    src.connect(gain);
    gain.connect(ctx.destination);
  } catch (err) {
    console.warn('audio: preview failed', err);
    return;
  }
  const t0 = ctx.currentTime + LEAD;
  gain.gain.setValueAtTime(0, t0);
  gain.gain.linearRampToValueAtTime(PREVIEW_GAIN, t0 + PREVIEW_FADE);
  src.start(t0, from);
  // ticks: the clicks scheduled, { when, nodes }; until: the audio time scheduled up to.
  const pv = { src, gain, t0, from, raf: 0, ticks: [], until: 0, clickTimer: 0 };
  current.pv = pv;
  if (current.click) startClicks(pv);
  // Sources of replaced previews still report their end; only the current one counts.
  src.onended = () => {
    if (current.pv && current.pv.src === src) stopPreview();
  };
  setButton('■ Stop');
  const tick = () => {
    if (current.pv !== pv) return;
    drawWave(Math.min(det.duration, from + (ctx.currentTime - t0)));
    pv.raf = requestAnimationFrame(tick);
  };
  tick();
}
