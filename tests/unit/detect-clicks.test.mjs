import test from 'node:test';
import assert from 'node:assert/strict';
import { tickTimes } from '../../app/tools/tempo/detect/clicks.js';
import { RANGE_CHOICES, rangeOf } from '../../app/tools/tempo/detect/range.js';
import { RANGE_HIGHEST, RANGE_LOWEST, RANGE_MIN_RATIO } from '../../app/tools/tempo/detect/engine-limits.js';
import tempoSettings from '../../app/tools/tempo/settings.js';

const round = (ticks) => ticks.map(({ when, accent }) => [Number(when.toFixed(6)), accent]);

test('ticks: each beat of the grid on the audio clock, accented where a bar starts', () => {
  const grid = { bpm: 120, offset: 0.25, downbeat: 1 };
  const cases = [
    // [what, play { t0, from, duration }, window, ticks]
    ['from the start', { t0: 10, from: 0, duration: 5 }, [10, 11.3], [[10.25, false], [10.75, true], [11.25, false]]],
    // A seek to 2.1 s: beats from there on, at the audio time the preview reaches them.
    ['after a seek', { t0: 20, from: 2.1, duration: 5 }, [20, 21], [[20.15, false], [20.65, true]]],
    // Nothing before the preview's own start, nothing after the file's end.
    ['window before the start', { t0: 20, from: 2.1, duration: 5 }, [19, 20.1], []],
    ['end of the file', { t0: 30, from: 4, duration: 5 }, [30, 40], [[30.25, false], [30.75, true]]],
  ];
  for (const [what, play, [start, end], want] of cases) {
    assert.deepEqual(round(tickTimes(grid, play, start, end)), want, what);
  }
  // Beats before the beat at the offset count too (negative numbers), with the same bars.
  const early = tickTimes({ bpm: 120, offset: 1.3, downbeat: 0 }, { t0: 0, from: 0, duration: 2 }, 0, 2);
  assert.deepEqual(round(early), [[0.3, false], [0.8, false], [1.3, true], [1.8, false]]);
});

test('ticks: windows that follow one another give every tick once', () => {
  const grid = { bpm: 137.3, offset: 0.41, downbeat: 2 };
  const play = { t0: 3.2, from: 1.7, duration: 30 };
  const whole = tickTimes(grid, play, 3.2, 13.2);
  const pieces = [];
  for (let t = 3.2; t < 13.2; t += 0.12) pieces.push(...tickTimes(grid, play, t, Math.min(t + 0.12, 13.2)));
  assert.equal(pieces.length, whole.length);
  pieces.forEach((p, i) => assert.ok(Math.abs(p.when - whole[i].when) < 1e-9 && p.accent === whole[i].accent));
  const accents = whole.flatMap((t, i) => (t.accent ? [i] : []));
  assert.ok(accents.length > 1 && accents.every((a, k) => k === 0 || a - accents[k - 1] === 4), 'a bar every four ticks');
});

test('tempo ranges: every choice keeps the engine rule, and only offered choices are stored', () => {
  for (const { id, range } of RANGE_CHOICES) {
    assert.deepEqual(rangeOf(id), range);
    if (!range) continue;
    assert.ok(range.low >= RANGE_LOWEST && range.high <= RANGE_HIGHEST, id);
    assert.ok(range.high >= RANGE_MIN_RATIO * range.low, id);
  }
  assert.equal(rangeOf('any'), null);
  assert.equal(rangeOf('30-300'), null);
  const { key, value, repair } = tempoSettings.own.tRange;
  assert.equal(key, 'tovanel.tempoRange');
  assert.equal(value, 'any');
  assert.equal(repair('70-140'), '70-140');
  for (const bad of ['30-300', 70, null, { low: 70, high: 140 }]) assert.equal(repair(bad), undefined);
});

test('ticks on tracked beats: the preview clicks where the moving tempo puts each beat', () => {
  const grid = { bpm: 120, offset: 0.3, downbeat: 0, beats: [0.3, 0.8, 1.28, 1.74, 2.19, 2.63], firstDownbeat: 2 };
  // From 1.0 s of the file, played at audio time 50: beats 1.28 (bar) on.
  assert.deepEqual(round(tickTimes(grid, { t0: 50, from: 1, duration: 3 }, 50, 51.5)),
    [[50.28, true], [50.74, false], [51.19, false]]);
  assert.deepEqual(round(tickTimes(grid, { t0: 50, from: 1, duration: 2.5 }, 51.5, 53)), [], 'the file ends at 2.5 s');
});
