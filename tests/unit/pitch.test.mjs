import { test } from 'node:test';
import assert from 'node:assert/strict';
import { freqAt, isSharp } from '../../app/tools/pitch/notes.js';
import { S, noteHz } from '../../app/core/state.js';

const f1 = (v) => v.toFixed(1);

test('note frequencies across the concert-pitch range', () => {
  const cases = [
    // a4, C4, A3, C0, B8
    [440, '261.6', '220.0', '16.4', '7902.1'],
    [432, '256.9', '216.0', '16.1', '7758.5'],
    [400, '237.8', '200.0', '14.9', '7183.8'],
    [480, '285.4', '240.0', '17.8', '8620.5'],
    [432.5, '257.2', '216.3', '16.1', '7767.4'],
  ];
  for (const [a4, c4, a3, c0, b8] of cases) {
    assert.deepEqual(
      [freqAt(a4, 0, 4), freqAt(a4, 9, 3), freqAt(a4, 0, 0), freqAt(a4, 11, 8)].map(f1),
      [c4, a3, c0, b8],
      `A4 = ${a4}`,
    );
  }
  assert.equal(freqAt(440, 9, 4), 440);
  assert.equal(f1(freqAt(440, 9, 0)), '27.5');
  assert.equal(f1(freqAt(440, 0, 8)), f1(440 * 2 ** (39 / 12)));
});

test('the table agrees with the shared noteHz at the current concert pitch', () => {
  S.a4 = 432;
  try {
    for (let pc = 0; pc < 12; pc++) for (let o = 0; o <= 8; o++) assert.equal(noteHz(pc, o), freqAt(432, pc, o));
  } finally {
    S.a4 = 440;
  }
  assert.deepEqual([...Array(12).keys()].filter(isSharp), [1, 3, 6, 8, 10]);
});
