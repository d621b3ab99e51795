import { test } from 'node:test';
import assert from 'node:assert/strict';
import { euclid, stepMs, applyCounter, parsePreset, RPRESETS, stepPoint, dotRadius } from '../../app/tools/rhythm/euclid.js';

const show = (p) => p.map((x) => (x ? 'x' : '.')).join('');

test('euclid: presets, rotations and the extremes', () => {
  const cases = [
    [3, 8, 0, 'x..x..x.'],
    [5, 8, 0, 'x.x.xx.x'],
    [7, 12, 0, 'x.x.x.xx.x.x'],
    [5, 16, 0, 'x...x..x..x..x..'],
    [4, 9, 0, 'x..x.x.x.'],
    [3, 8, 1, '.x..x..x'],
    [3, 8, 7, '..x..x.x'],
    [3, 8, 8, 'x..x..x.'], // a full turn
    [3, 8, -1, '..x..x.x'], // negative rotations turn back
    [0, 5, 2, '.....'],
    [4, 4, 3, 'xxxx'],
    [1, 1, 0, 'x'],
  ];
  for (const [k, n, r, want] of cases) assert.equal(show(euclid(k, n, r)), want, `E(${k},${n}) rot ${r}`);
  // Every preset loads a pattern with a pulse on step 0.
  for (const [value] of RPRESETS) {
    const { k, n } = parsePreset(value);
    const p = euclid(k, n, 0);
    assert.equal(p.length, n);
    assert.equal(p.filter(Boolean).length, k, value);
    assert.ok(p[0], value);
  }
  assert.deepEqual(euclid(3, 0, 0), [], 'no steps, no pattern');
});

test('step and cycle lengths', () => {
  const cases = [
    [120, 4, 500],
    [120, 8, 250],
    [120, 16, 125],
  ];
  for (const [bpm, note, want] of cases) assert.equal(stepMs(bpm, note), want);
  const s = stepMs(128, 16);
  assert.equal(s.toFixed(1), '117.2');
  assert.equal(Math.round(s * 8), 938);
});

test('counters clamp and keep pulses and rotation inside the pattern', () => {
  const press = (st, ...ops) => ops.reduce(applyCounter, st);
  assert.deepEqual(press({ n: 16, k: 3, r: 0 }, 'n+'), { n: 16, k: 3, r: 0 });
  assert.deepEqual(press({ n: 1, k: 1, r: 0 }, 'n-', 'k+', 'r+'), { n: 1, k: 1, r: 0 });
  assert.deepEqual(press({ n: 1, k: 1, r: 0 }, 'k-', 'k-', 'r-'), { n: 1, k: 0, r: 0 });
  assert.deepEqual(press({ n: 12, k: 7, r: 11 }, 'n-', 'n-', 'n-', 'n-', 'n-'), { n: 7, k: 7, r: 6 });
  assert.deepEqual(press({ n: 8, k: 3, r: 7 }, 'r+'), { n: 8, k: 3, r: 7 }, 'rotation does not wrap');
  assert.deepEqual(press({ n: 8, k: 8, r: 0 }, 'k+'), { n: 8, k: 8, r: 0 });
});

test('presets parse to whole numbers; anything else is refused', () => {
  assert.deepEqual(parsePreset('7,12'), { k: 7, n: 12 });
  for (const bad of ['', '3', '9,8', '3,99', '3,0', '1.5,8', 'x,y']) assert.equal(parsePreset(bad), null, bad);
});

test('wheel geometry: step 0 at the top, clockwise, dot sizes by step count', () => {
  const near = ([x, y], [ex, ey]) => assert.ok(Math.abs(x - ex) < 1e-9 && Math.abs(y - ey) < 1e-9, `${x},${y}`);
  near(stepPoint(0, 4), [215, 37]);
  near(stepPoint(1, 4), [393, 215]);
  near(stepPoint(2, 4), [215, 393]);
  assert.deepEqual([1, 8, 9, 12, 13, 16].map(dotRadius), [17, 17, 15, 15, 13, 13]);
});
