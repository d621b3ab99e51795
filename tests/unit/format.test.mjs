import { test } from 'node:test';
import assert from 'node:assert/strict';
import { f1, f2, compact, ascii } from '../../app/core/format.js';

test('fixed-point texts round exact halves away from zero, others to the nearest decimal', () => {
  const cases = [
    [f1, 2.25, '2.3'],
    [f2, 0.125, '0.13'],
    [f2, 15.625, '15.63'],
    [f2, 500, '500.00'],
    [f2, 1000 / 3, '333.33'],
    [f1, -2.25, '-2.3'],
    // 1.005 is stored just below the half, so it goes down.
    [f2, 1.005, '1.00'],
  ];
  for (const [fn, v, want] of cases) assert.equal(fn(v), want, `${fn.name}(${v})`);
});

test('compact drops the decimals only when the value is whole to three places', () => {
  const cases = [
    [120, '120'],
    [119.9996, '120'],
    [120.5, '120.5'],
    [123.45, '123.5'],
    [0.96, '1.0'],
    [500, '500'],
    [60000 / 123.45, '486.0'],
    [440.0004, '440'],
  ];
  for (const [v, want] of cases) assert.equal(compact(v), want, `compact(${v})`);
});

test('ascii spells sharps and flats for the clipboard', () => {
  assert.equal(ascii('F♯'), 'F#');
  assert.equal(ascii('B♭m'), 'Bbm');
  assert.equal(ascii('E♭ / D♯'), 'Eb / D#');
  assert.equal(ascii(440), '440');
});
