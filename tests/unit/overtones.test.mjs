import { test } from 'node:test';
import assert from 'node:assert/strict';
import { S, noteHz } from '../../app/core/state.js';
import { HNUMBERS, barHeight, harmonicInfo, partialsOf } from '../../app/tools/overtones/harmonics.js';
import { driftText, driftTone } from '../../app/core/nearest12.js';

// The sixteen harmonics of A1: note and drift as the bars read them.
const A1_SERIES = [
  'A1 +0¢', 'A2 +0¢', 'E3 +2¢', 'A3 +0¢', 'C#4 −14¢', 'E4 +2¢', 'G4 −31¢', 'A4 +0¢',
  'B4 +4¢', 'C#5 −14¢', 'D#5 −49¢', 'E5 +2¢', 'F5 +41¢', 'G5 −31¢', 'G#5 −12¢', 'A5 +0¢',
];
const GREEN = [1, 2, 3, 4, 6, 8, 9, 12, 16];
const AMBER = [5, 10, 15];

const bar = (h) => `${h.name} ${driftText(h.cents)}`;
const tone = (n) => (GREEN.includes(n) ? 'fern' : AMBER.includes(n) ? 'saffron' : 'lacquer');

test('the sixteen harmonics of A1 at A4 = 440', () => {
  const f0 = noteHz(9, 1);
  assert.equal(f0.toFixed(2), '55.00');
  for (const n of HNUMBERS) {
    const h = harmonicInfo(n, f0, 440);
    assert.equal(bar(h), A1_SERIES[n - 1], `harmonic ${n}`);
    assert.equal(driftTone(h.cents), tone(n), `colour of harmonic ${n}`);
    assert.equal(h.freq, 55 * n);
  }
  assert.equal(harmonicInfo(7, f0, 440).freq.toFixed(1), '385.0');
});

test('the drifts are the same for every fundamental and tuning; octave harmonics never read −0¢', () => {
  const saved = S.a4;
  try {
    for (const a4 of [400, 432, 440, 443, 480]) {
      S.a4 = a4;
      for (let pc = 0; pc < 12; pc++) {
        for (let oct = 0; oct <= 4; oct++) {
          const f0 = noteHz(pc, oct);
          for (const n of HNUMBERS) {
            const text = driftText(harmonicInfo(n, f0, a4).cents);
            assert.equal(text, A1_SERIES[n - 1].split(' ')[1], `${pc}/${oct} harmonic ${n} at ${a4}`);
          }
        }
      }
    }
  } finally {
    S.a4 = saved;
  }
});

test('the ends of the range: C0 and the sixteenth harmonic of B4', () => {
  const c0 = harmonicInfo(1, noteHz(0, 0), 440);
  assert.equal(c0.freq.toFixed(2), '16.35');
  assert.equal(bar(c0), 'C0 +0¢');
  const b4 = noteHz(11, 4);
  assert.equal(b4.toFixed(2), '493.88');
  assert.equal(bar(harmonicInfo(16, b4, 440)), 'B8 +0¢');
});

test('bars are 1/n high but never below 10 px', () => {
  assert.deepEqual([1, 2, 16].map(barHeight), [200, 100, 12.5]);
  assert.equal(barHeight(100), 10);
});

test('4:5:6 plays three partials at sawtooth amplitudes, lowest first', () => {
  const parts = partialsOf(new Set([6, 4, 5]), 55);
  assert.deepEqual(parts, [
    { freq: 220, amp: 1 / 4 },
    { freq: 275, amp: 1 / 5 },
    { freq: 330, amp: 1 / 6 },
  ]);
  assert.deepEqual(partialsOf(new Set(), 55), []);
});
