import test from 'node:test';
import assert from 'node:assert/strict';
import { gridLines, gridMode, seekTime, waveHalfHeight } from '../../app/tools/tempo/detect/grid.js';

test('grid density falls back from beats to bars to every fourth bar as lines crowd', () => {
  // 1000 px canvas: 10 s at 120 → beats 50 px apart; 2 min → 4.2 px; 5 min at 200 → bars 4 px.
  assert.equal(gridMode(120, 10, 1000), 'beats');
  assert.equal(gridMode(120, 120, 1000), 'bars');
  assert.equal(gridMode(200, 300, 1000), 'none');
  // Where single bars would merge, whole phrases of four bars still show: 16 px apart.
  const lines = gridLines({ bpm: 200, offset: 0.1, downbeat: 0, duration: 300 }, 1000);
  assert.ok(lines.length > 50 && lines.every((l) => l.bar));
  assert.ok(Math.abs(lines[1].x - lines[0].x - 16) < 1e-9, `phrase lines ${lines[1].x - lines[0].x} px apart`);
});

test('beats reach back from the offset to the start, bar lines follow the downbeat', () => {
  // 120 BPM: period 0.5 s; offset 1.2 s lies beyond one period, so beats at 0.2 and 0.7 come first.
  const lines = gridLines({ bpm: 120, offset: 1.2, downbeat: 1, duration: 2.5 }, 1000);
  const times = lines.map((l) => +((l.x / 1000) * 2.5).toFixed(6));
  assert.deepEqual(times, [0.2, 0.7, 1.2, 1.7, 2.2]);
  // Beat numbers -2..2; bars where (n - 1) mod 4 == 0: n = -3 (absent) and n = 1 → 1.7 s.
  assert.deepEqual(lines.map((l) => l.bar), [false, false, false, true, false]);
});

test('bars-only mode keeps just the bar lines, negative beat numbers included', () => {
  const det = { bpm: 120, offset: 60, downbeat: 2, duration: 120 };
  const lines = gridLines(det, 1000);
  assert.ok(lines.length > 0 && lines.every((l) => l.bar));
  // Beat n at 60 + n/2 s is a bar when (n - 2) mod 4 == 0, so bars sit at 1 s, 3 s, … 119 s.
  assert.equal(lines.length, 60);
  assert.ok(Math.abs(lines[0].x - (1 / 120) * 1000) < 1e-9);
});

test('a nonsensical tempo draws no grid instead of looping forever', () => {
  assert.deepEqual(gridLines({ bpm: 0, offset: 0, downbeat: 0, duration: 10 }, 1000), []);
  assert.deepEqual(gridLines({ bpm: NaN, offset: 0, downbeat: 0, duration: 10 }, 1000), []);
});

test('waveform column height keeps a hairline for silence and maps pixels onto 1600 columns', () => {
  const peaks = new Float32Array(1600);
  peaks[1599] = 1;
  assert.equal(waveHalfHeight(peaks, 0, 800, 88), 0.7);
  assert.equal(waveHalfHeight(peaks, 799.9, 800, 88), 42);
});

test('a click seeks proportionally, at most 0.2 s before the end', () => {
  assert.equal(seekTime(250, 1000, 8), 2);
  assert.equal(seekTime(999, 1000, 8), 7.8);
  assert.equal(seekTime(-5, 1000, 8), 0);
});

test('tracked beats of a moving tempo: the lines stand on them, bars every fourth from the first downbeat', () => {
  const beats = [0.5, 1.0, 1.48, 1.95, 2.41, 2.86, 3.3, 3.73];
  const det = { bpm: 130, offset: 0.5, downbeat: 0, duration: 4, beats, firstDownbeat: 1 };
  const lines = gridLines(det, 1000);
  assert.deepEqual(lines.map((l) => +((l.x / 1000) * 4).toFixed(6)), beats);
  assert.deepEqual(lines.map((l) => l.bar), [false, true, false, false, false, true, false, false]);
  // Crowded: bar lines only, still on the tracked beats.
  const bars = gridLines({ ...det, duration: 100 }, 1000);
  assert.deepEqual(bars.map((l) => +((l.x / 1000) * 100).toFixed(6)), [1.0, 2.86]);
});
