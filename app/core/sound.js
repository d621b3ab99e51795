// Sound engine: one lazily created audio context, two fixed timbres, one enveloped voice, four
// fire-and-forget play functions and a click scheduled ahead for a player. The voice
// descriptions and their envelopes are pure so node can check the arithmetic; only audio() and
// voice() touch Web Audio.

let AC = null;
let chordWave = null;
let tickWave = null;

const ATTACK = 0.008; // seconds to the peak
const RELEASE = 0.04; // the exponential decay ends this long before the note's end
const FADE_END = 0.003; // the linear fade reaches silence this long before the oscillator stops
const FLOOR = 0.0001; // exponential ramps cannot start from or aim at zero
const MIN_TAIL = 0.0004;

// Gain automation of one voice: [kind, value, time] with kind 'set', 'linear' or 'exp'.
// dur must be at least 0.048 s so the points stay in order.
export function envelope({ t0, dur, peak, decayRate }) {
  const tail = Math.max(peak * Math.exp(-decayRate * (dur - ATTACK)), MIN_TAIL);
  return [
    ['set', FLOOR, t0],
    ['linear', peak, t0 + ATTACK],
    ['exp', tail, t0 + dur - RELEASE],
    ['linear', FLOOR, t0 + dur - FADE_END],
  ];
}

// A quick upward strum: root, third, fifth 45 ms apart.
export function triadVoices(rootHz, quality, now, wave = null) {
  const semis = [0, quality === 'maj' ? 4 : 3, quality === 'dim' ? 6 : 7];
  return semis.map((s, i) => ({
    freq: rootHz * Math.pow(2, s / 12),
    wave,
    t0: now + i * 0.045,
    dur: 1.25,
    peak: 0.14,
    decayRate: 2.9,
  }));
}

export function tickVoice(accent, now, wave = null) {
  return {
    freq: accent ? 1760 : 1175,
    wave,
    t0: now,
    dur: 0.09,
    peak: accent ? 0.5 : 0.15,
    decayRate: 55,
  };
}

// The peaks share 0.55 in proportion to the amplitudes, so any number of partials stays in range.
export function partialVoices(partials, now) {
  const total = partials.reduce((acc, p) => acc + p.amp, 0);
  const sum = total === 0 ? 1 : total;
  return partials.map((p) => ({
    freq: p.freq,
    wave: null,
    t0: now,
    dur: 1.6,
    peak: (0.55 * p.amp) / sum,
    decayRate: 2.1,
  }));
}

// The page's one audio context. Not guarded: a caller that needs the context (a player start,
// decoding a file) learns why it cannot have one.
export function audio() {
  if (!AC) {
    const Ctor = globalThis.AudioContext ?? globalThis.webkitAudioContext;
    AC = new Ctor();
    // Sine coefficients only; the default normalisation makes each wave peak at full scale.
    chordWave = AC.createPeriodicWave(new Float32Array(4), new Float32Array([0, 1, 0.32, 0.1]));
    tickWave = AC.createPeriodicWave(new Float32Array(3), new Float32Array([0, 1, 0.35]));
  }
  if (AC.state === 'suspended') {
    // Not awaited: notes scheduled meanwhile start once the clock runs.
    const p = AC.resume();
    if (p && typeof p.catch === 'function') p.catch((err) => console.warn('audio:', err));
  }
  return AC;
}

export function voice(ctx, { freq, wave, t0, dur, peak, decayRate }) {
  const osc = ctx.createOscillator();
  const gain = ctx.createGain();
  if (wave) osc.setPeriodicWave(wave);
  else osc.type = 'sine';
  osc.frequency.value = freq;
  for (const [kind, value, time] of envelope({ t0, dur, peak, decayRate })) {
    if (kind === 'set') gain.gain.setValueAtTime(value, time);
    else if (kind === 'linear') gain.gain.linearRampToValueAtTime(value, time);
    else gain.gain.exponentialRampToValueAtTime(value, time);
  }
  osc.connect(gain);
  gain.connect(ctx.destination);
  osc.start(t0);
  osc.stop(t0 + dur);
  return { osc, gain };
}

function play(voicesOf) {
  try {
    const ctx = audio();
    for (const v of voicesOf(ctx.currentTime)) voice(ctx, v);
  } catch (err) {
    console.warn('audio:', err);
  }
}

export function playTriad(rootHz, quality) {
  play((now) => triadVoices(rootHz, quality, now, chordWave));
}

export function playTick(accent) {
  play((now) => [tickVoice(accent, now, tickWave)]);
}

// A click at `when` on the audio clock, for a player that schedules ahead of time. Returns its
// nodes, so that a stop can silence a click that has not begun (cancelTick), or null without
// sound.
export function scheduleTick(accent, when) {
  try {
    const ctx = audio();
    return voice(ctx, tickVoice(accent, when, tickWave));
  } catch (err) {
    console.warn('audio:', err);
    return null;
  }
}

export function cancelTick(nodes) {
  try {
    nodes?.gain.disconnect();
  } catch {
    // a node already gone is silent anyway
  }
}

export function playPartials(partials) {
  play((now) => partialVoices(partials, now));
}

export function playSine(hz) {
  playPartials([{ freq: hz, amp: 1 }]);
}

// A note of a stepped run (a scale, a sweep of harmonics): its notes ring on under the next ones,
// so each is quieter than a single note and the run sounds as loud as the other players (see
// scripts/player-levels.mjs).
export const STEP_PEAK = 0.11;
export function stepVoice(hz, now) {
  return { freq: hz, wave: null, t0: now, dur: 1.6, peak: STEP_PEAK, decayRate: 2.1 };
}

export function playStep(hz) {
  play((now) => [stepVoice(hz, now)]);
}

// Players call this when they start, so the context exists and runs before their first timed
// note. Without sound a player still runs and shows its steps, silently.
export function wakeAudio() {
  try {
    audio();
  } catch (err) {
    console.warn('audio:', err);
  }
}
