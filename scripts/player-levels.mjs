// Peak and RMS level of what each of the page's players sounds, rendered in plain arithmetic
// from the voices the sound engine schedules (no audio device needed):
//
//   node scripts/player-levels.mjs
//
// Each player runs with its default settings for the length of one play-through.
import { partialVoices, stepVoice, tickVoice, triadVoices } from '../app/core/sound.js';
import { CHORD, TICK, render } from '../tests/unit/lib/render-voices.mjs';

const dB = (x) => (20 * Math.log10(x)).toFixed(1);
const bpm = 120;
const players = {
  // Temperament: 12 steps of 12-TET from A 440, one every 300 ms, the octave included.
  'Temperament ▶ Play scale': () => Array.from({ length: 13 }, (_, k) => stepVoice(440 * 2 ** (k / 12), k * 0.3)),
  // Overtones sweep: harmonics 1…16 of A1 (55 Hz), one every 220 ms.
  'Overtones ↗ Sweep': () => Array.from({ length: 16 }, (_, k) => stepVoice(55 * (k + 1), k * 0.22)),
  // A single note (a click on a row or a harmonic), for comparison: not a player.
  'one note (playSine)': () => partialVoices([{ freq: 440, amp: 1 }], 0),
  // Harmony progression: I–V–vi–IV in C, a chord every two beats at 120 BPM.
  'Harmony progression': () =>
    [[261.63, 'maj'], [392, 'maj'], [440, 'min'], [349.23, 'maj']].flatMap(([hz, q], i) =>
      triadVoices(hz, q, i * (120 / bpm), null).map((v) => ({ ...v, shape: CHORD }))),
  // Rhythm: E(3,8) in sixteenths at 120 BPM, the first step accented.
  'Rhythm E(3,8)': () => [0, 3, 6, 8, 11, 14].map((s, i) => ({ ...tickVoice(i % 3 === 0, s * 0.125), shape: TICK })),
};
for (const [name, make] of Object.entries(players)) {
  const voices = make();
  const end = Math.max(...voices.map((v) => v.t0 + v.dur));
  const { peak, rms } = render(voices, end);
  console.log(`${name.padEnd(28)} peak ${peak.toFixed(3)} (${dB(peak)} dBFS)  rms ${dB(rms)} dBFS`);
}
