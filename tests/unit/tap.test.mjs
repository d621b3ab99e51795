import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addTap, tapBpm } from '../../app/core/tap-tempo.js';

// Feeds tap times into one series and returns what each tap reported.
function tapAt(times, series = []) {
  return times.map((t) => addTap(series, t));
}
const every = (ms, n, start = 1000) => Array.from({ length: n }, (_, i) => start + i * ms);

test('a single tap opens a series and changes nothing; the second sets the tempo', () => {
  const [one, two] = tapAt([1000, 1500]);
  assert.deepEqual(one, { first: true, bpm: null });
  assert.deepEqual(two, { first: false, bpm: 120 });
});

test('steady taps give the whole tempo nearest to their mean interval', () => {
  const cases = [
    [500, 120],
    [497, 121], // 120.7
    [600, 100],
    [480, 125],
    [2400, 25],
    [149, 400], // faster than the clamp
    [100, 400],
  ];
  for (const [ms, want] of cases) assert.equal(tapAt(every(ms, 5)).at(-1).bpm, want, `every ${ms} ms`);
});

test('the mean of the intervals is rounded to a whole tempo, an exact half upward', () => {
  assert.equal(tapBpm([0, 1600]), 38); // 37.5
  assert.equal(tapBpm([0, 400, 960]), 125); // mean 480
  assert.equal(tapBpm([0, 1500, 3300]), 36); // mean 1650: 36.36
});

test('a pause of exactly 2500 ms keeps the series; a longer one starts a new series', () => {
  const kept = tapAt([0, 500, 3000]);
  assert.deepEqual(kept.at(-1), { first: false, bpm: 40 }); // mean of 500 and 2500
  const reset = tapAt([0, 500, 3001]);
  assert.deepEqual(reset.at(-1), { first: true, bpm: null });
});

test('taps always further apart than the pause never produce a tempo', () => {
  for (const r of tapAt([0, 2600, 5200, 7800])) assert.deepEqual(r, { first: true, bpm: null });
});

test('only the last nine taps count, so a change of pace shows fully after eight new taps', () => {
  const series = [];
  tapAt(every(500, 12, 0), series);
  const start = series.at(-1);
  const after = tapAt(every(400, 8, start + 400), series);
  assert.notEqual(after.at(-2).bpm, 150, 'seven new intervals still mix in the old pace');
  assert.equal(after.at(-1).bpm, 150);
  assert.ok(series.length <= 9);
});
