// Renders the voices the sound engine schedules in plain arithmetic (no audio device): their
// envelopes as the audio graph ramps them, the engine's timbres normalised to full scale.
import { envelope } from '../../../app/core/sound.js';

const RATE = 44100;

// The gain of an envelope at time t, as the audio graph ramps it.
function gainAt(points, t) {
  let prev = null;
  for (const [kind, value, time] of points) {
    if (t < time) {
      if (!prev) return 0;
      const [, v0, t0] = prev;
      const f = (t - t0) / (time - t0);
      return kind === 'exp' ? v0 * (value / v0) ** f : kind === 'linear' ? v0 + (value - v0) * f : v0;
    }
    prev = [kind, value, time];
  }
  return 0;
}

// The engine's two timbres, normalised to peak at full scale as the audio graph does.
function timbre(sines) {
  let peak = 0;
  for (let i = 0; i < 4096; i++) {
    const x = (i / 4096) * 2 * Math.PI;
    peak = Math.max(peak, Math.abs(sines.reduce((a, b, k) => a + b * Math.sin(k * x), 0)));
  }
  return (phase) => sines.reduce((a, b, k) => a + b * Math.sin(k * phase), 0) / peak;
}
export const SINE = (p) => Math.sin(p);
export const CHORD = timbre([0, 1, 0.32, 0.1]);
export const TICK = timbre([0, 1, 0.35]);

// { peak, rms } of the voices mixed ({ ...voice, shape } where not a sine), over `seconds`.
export function render(voices, seconds) {
  const out = new Float64Array(Math.ceil(seconds * RATE));
  for (const v of voices) {
    const points = envelope(v);
    const shape = v.shape ?? SINE;
    const from = Math.floor(v.t0 * RATE);
    const to = Math.min(out.length, Math.ceil((v.t0 + v.dur) * RATE));
    for (let i = from; i < to; i++) {
      const t = i / RATE;
      out[i] += gainAt(points, t) * shape(2 * Math.PI * v.freq * (t - v.t0));
    }
  }
  let peak = 0;
  let sum = 0;
  for (const x of out) {
    peak = Math.max(peak, Math.abs(x));
    sum += x * x;
  }
  return { peak, rms: Math.sqrt(sum / out.length) };
}

