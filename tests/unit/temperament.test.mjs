import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TPRESETS, clampDivisions, tetRows, tetTiles } from '../../app/tools/temperament/tet.js';
import { driftText, driftTone } from '../../app/core/nearest12.js';

// A row as the table writes it: frequency, ratio shown and copied, cents, nearest note, drift tone.
const shown = (r) => [
  r.hz.toFixed(2),
  r.ratio.toFixed(4),
  r.ratio.toFixed(5),
  r.cents.toFixed(1),
  `${r.near.name} ${driftText(r.near.cents)}`,
  driftTone(r.near.cents),
];

test('12-TET on 440 Hz: thirteen rows on the grid, all +0¢', () => {
  const rows = tetRows(12, 440, 440);
  assert.equal(rows.length, 13);
  assert.deepEqual(shown(rows[0]), ['440.00', '1.0000', '1.00000', '0.0', 'A4 +0¢', 'fern']);
  assert.deepEqual(shown(rows[1]), ['466.16', '1.0595', '1.05946', '100.0', 'A#4 +0¢', 'fern']);
  assert.deepEqual(shown(rows[12]), ['880.00', '2.0000', '2.00000', '1200.0', 'A5 +0¢', 'fern']);
  for (const r of rows) assert.equal(driftText(r.near.cents), '+0¢', `step ${r.k}`);
  assert.deepEqual(tetTiles(12), { scale: ['12-TET', '12'], step: ['100.0 ¢', '100.0'], ratio: ['×1.05946', '1.05946'] });
});

test('the nearest note follows the concert pitch, not the reference', () => {
  for (const r of tetRows(12, 440, 432)) {
    assert.equal(driftText(r.near.cents), '+32¢', `step ${r.k}`);
    assert.equal(driftTone(r.near.cents), 'lacquer');
    assert.ok(Math.abs(r.near.cents - 31.77) < 0.01);
  }
});

test('19-TET on 440 Hz', () => {
  const rows = tetRows(19, 440, 440);
  assert.equal(rows.length, 20);
  assert.deepEqual(tetTiles(19), { scale: ['19-TET', '19'], step: ['63.2 ¢', '63.2'], ratio: ['×1.03716', '1.03716'] });
  assert.deepEqual(shown(rows[1]), ['456.35', '1.0372', '1.03716', '63.2', 'A#4 −37¢', 'lacquer']);
  assert.equal(shown(rows[8])[0], '589.12');
  assert.deepEqual(shown(rows[8]).slice(4), ['D5 +5¢', 'saffron']); // 5.26 is not below 5
  assert.ok(Math.abs(rows[8].near.cents - 5.26) < 0.005);
  assert.deepEqual(shown(rows[11]).slice(4), ['E5 −5¢', 'saffron']);
});

test('1-TET has the reference and its octave', () => {
  const rows = tetRows(1, 300, 440);
  assert.deepEqual(rows.map((r) => [r.k, r.hz, r.cents]), [[0, 300, 0], [1, 600, 1200]]);
  assert.deepEqual(tetTiles(1), { scale: ['1-TET', '1'], step: ['1200.0 ¢', '1200.0'], ratio: ['×2.00000', '2.00000'] });
});

test('53-TET ends on the exact octave', () => {
  const rows = tetRows(53, 440, 440);
  assert.equal(rows.length, 54);
  assert.equal(rows[53].hz, 880);
  assert.equal(rows[53].near.name, 'A5');
});

test('division counts are kept whole and within 1 to 53', () => {
  const cases = [[12, 12], [1, 1], [53, 53], [0, 1], [-4, 1], [54, 53], [1e9, 53], [7.4, 7], [NaN, 12], [Infinity, 12]];
  for (const [n, want] of cases) assert.equal(clampDivisions(n), want, `${n}`);
});

test('presets, in order', () => {
  assert.deepEqual(TPRESETS.map(([v]) => v), [12, 24, 19, 31, 10, 9, 7, 5]);
  assert.equal(TPRESETS[2][1], '19 — near just thirds');
});
