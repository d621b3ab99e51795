import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RPRESETS, DPICKS, spaceTimes, lengthLabel, subLine, BAR_CHOICES, PRE_CHOICES } from '../../app/tools/space/times.js';

const bar = (bpm) => 240000 / bpm;
const f1 = (v) => v.toFixed(1);
const table = (bpm) => RPRESETS.map((p) => spaceTimes(bar(bpm), p.bars, p.div)).map((t) => [t.pre, t.decay, t.total].map(f1));

test('reverb table at 120 BPM', () => {
  assert.deepEqual(table(120), [
    ['7.8', '492.2', '500.0'],
    ['15.6', '984.4', '1000.0'],
    ['31.3', '1968.8', '2000.0'], // 31.25 and 1968.75 are exact halves and go up
    ['62.5', '3937.5', '4000.0'],
    ['125.0', '7875.0', '8000.0'],
  ]);
});

test('figures at the ends of the tempo range and at 128 BPM', () => {
  const slow = table(20);
  assert.deepEqual(slow[4], ['750.0', '47250.0', '48000.0'], 'Epic Wash at 20 BPM is four 12 s bars');
  const fast = table(400);
  assert.deepEqual([fast[0][0], fast[0][2]], ['2.3', '150.0'], 'Tight Ambience at 400 BPM');
  const picks = (bpm) => DPICKS.map(([label, frac]) => [label, f1(bar(bpm) * frac)]);
  assert.deepEqual(picks(120), [
    ['1/4', '500.0'], ['1/8D', '375.0'], ['1/8', '250.0'], ['1/8T', '166.7'],
    ['1/16D', '187.5'], ['1/16', '125.0'], ['1/32', '62.5'],
  ]);
  assert.equal(picks(128)[3][1], '156.3');
  assert.equal(f1(bar(128) / 4), '468.8');
  assert.equal(f1(bar(120) / 64), '31.3');
});

test('custom space: the decay stays positive for every offered choice and never goes below zero', () => {
  for (const bpm of [20, 120, 400]) {
    for (const bars of BAR_CHOICES) {
      for (const div of PRE_CHOICES) assert.ok(spaceTimes(bar(bpm), bars, div).decay > 0, `${bpm} ${bars} ${div}`);
    }
  }
  assert.equal(spaceTimes(2000, 0.01, 16).decay, 0);
});

test('length labels and sub-lines', () => {
  assert.deepEqual([0.25, 0.5, 1, 2, 4, 8].map(lengthLabel), ['¼ bar', '½ bar', '1 bar', '2 bars', '4 bars', '8 bars']);
  assert.equal(subLine(RPRESETS[0]), 'drums, percussion · ¼ bar · pre 1/256');
  assert.equal(subLine(RPRESETS[4]), 'ambient, cinematic · 4 bars · pre 1/16');
});
