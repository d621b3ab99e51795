// Preview playback of the detected file, with short fades so that neither a start at an
// arbitrary point nor a stop mid-wave clicks, and a playhead that follows the audio clock.
import { $ } from '../../../core/dom.js';
import { audio } from '../../../core/sound.js';
import { stat } from '../../../core/stats.js';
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

export function stopPreview() {
  const pv = current.pv;
  if (!pv) return;
  cancelAnimationFrame(pv.raf);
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
  const pv = { src, gain, t0, from, raf: 0 };
  current.pv = pv;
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
