import { test } from 'node:test';
import assert from 'node:assert/strict';
import { envelope, triadVoices, tickVoice, partialVoices } from '../../app/core/sound.js';

const tail = (v) => envelope(v)[2][1];
const near = (a, b, eps, msg) => assert.ok(Math.abs(a - b) <= eps, `${msg}: ${a} is not ${b}`);

test('envelope tails of every voice the tools play', () => {
  const cases = [
    ['triad note', triadVoices(220, 'maj', 0)[0], 0.00382],
    ['accented click', tickVoice(true, 0), 0.0055],
    ['plain click', tickVoice(false, 0), 0.00165],
    ['single sine', partialVoices([{ freq: 440, amp: 1 }], 0)[0], 0.0194],
  ];
  // The reference figures are given to three significant digits.
  for (const [name, v, want] of cases) assert.equal(Number(tail(v).toPrecision(3)), want, name);
  // A quiet partial would decay below what an exponential ramp can aim at.
  const quiet = partialVoices([{ freq: 100, amp: 1 }, { freq: 200, amp: 0.01 }], 0)[1];
  assert.ok(quiet.peak < 0.0113);
  assert.equal(tail(quiet), 0.0004);
});

test('a click: attack to 8 ms, decay to 50 ms, fade to 87 ms, stop at 90 ms', () => {
  const v = tickVoice(true, 2);
  const env = envelope(v);
  assert.deepEqual(env.map((p) => p[0]), ['set', 'linear', 'exp', 'linear']);
  const times = env.map((p) => Math.round((p[2] - 2) * 1e6) / 1e3);
  assert.deepEqual(times, [0, 8, 50, 87]);
  assert.equal(env[1][1], 0.5);
  assert.equal(env[0][1], 0.0001);
  assert.equal(env[3][1], 0.0001);
  assert.equal(v.t0 + v.dur, 2.09);
  assert.deepEqual([tickVoice(false, 0).freq, tickVoice(false, 0).peak], [1175, 0.15]);
  assert.equal(tickVoice(true, 0).freq, 1760);
});

test('partial peaks share 0.55 in proportion to their amplitudes', () => {
  const peaks = partialVoices([1, 1 / 2, 1 / 3].map((amp, i) => ({ freq: 100 * (i + 1), amp })), 0).map((v) => v.peak);
  [0.3, 0.15, 0.1].forEach((want, i) => near(peaks[i], want, 1e-12, `partial ${i + 1}`));
  // All-zero amplitudes must not divide by zero.
  assert.deepEqual(partialVoices([{ freq: 1, amp: 0 }], 0).map((v) => v.peak), [0]);
  const many = partialVoices(Array.from({ length: 16 }, (_, i) => ({ freq: i + 1, amp: 1 })), 0);
  near(many.reduce((a, v) => a + v.peak, 0), 0.55, 1e-12, 'sum of 16 peaks');
});

test('triads: intervals and strum', () => {
  const cases = [
    ['maj', [220, 277.18, 329.63]],
    ['min', [220, 261.63, 329.63]],
    ['dim', [220, 261.63, 311.13]],
  ];
  for (const [q, want] of cases) {
    const vs = triadVoices(220, q, 1);
    vs.forEach((v, i) => near(v.freq, want[i], 0.005, `${q} note ${i}`));
    assert.deepEqual(vs.map((v) => Math.round((v.t0 - 1) * 1000)), [0, 45, 90]);
  }
});

test('a stepped run (a scale, a sweep) sounds as loud as a chord progression, not louder', async () => {
  const { CHORD, render } = await import('./lib/render-voices.mjs');
  const { stepVoice } = await import('../../app/core/sound.js');
  const scale = Array.from({ length: 13 }, (_, k) => stepVoice(440 * 2 ** (k / 12), k * 0.3));
  const chords = [[261.63, 'maj'], [392, 'maj'], [440, 'min'], [349.23, 'maj']].flatMap(([hz, q], i) =>
    triadVoices(hz, q, i, null).map((v) => ({ ...v, shape: CHORD })));
  const a = render(scale, 5.2);
  const b = render(chords, 5.2);
  const dB = 20 * Math.log10(a.rms / b.rms);
  assert.ok(Math.abs(dB) < 2, `the scale is ${dB.toFixed(1)} dB from the progression`);
  assert.ok(a.peak < 0.5, `the scale peaks at ${a.peak}`);
});
