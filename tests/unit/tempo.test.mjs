import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TEMPO_DIVISIONS, tempoHz, tempoRows, tempoMetrics } from '../../app/tools/tempo/tempo-model.js';
import { f2 } from '../../app/core/format.js';

test('the note values run from 32 whole notes down to a 128th', () => {
  assert.deepEqual(
    TEMPO_DIVISIONS.map(([n, d]) => `${n}/${d}`),
    ['32/1', '16/1', '8/1', '4/1', '2/1', '1/1', '1/2', '1/4', '1/8', '1/16', '1/32', '1/64', '1/128'],
  );
});

test('rates get more decimals as they slow down', () => {
  const cases = [
    [500, '2.00'],
    [1000, '1.00'],
    [2000, '0.500'],
    [10000, '0.100'],
    [10001, '0.1000'], // just below 0.1 Hz
    [64000, '0.0156'],
    [32000, '0.0313'], // 0.03125 exactly: the larger neighbour
    [15.625, '64.00'],
  ];
  for (const [ms, want] of cases) assert.equal(tempoHz(ms), want, `tempoHz(${ms})`);
});

test('worked values at 120 BPM', () => {
  assert.deepEqual(tempoMetrics(120), { quarter: '500.00', dottedEighth: '375.00', sixteenthHz: '8.00' });
  const row = (name) => {
    const r = tempoRows(120).find((x) => `${x.num}/${x.den}` === name);
    return [f2(r.straight), f2(r.dotted), f2(r.triplet), r.hz];
  };
  assert.deepEqual(row('1/4'), ['500.00', '750.00', '333.33', '2.00']);
  assert.deepEqual(row('1/1')[3], '0.500');
  assert.deepEqual(row('32/1')[3], '0.0156');
  assert.deepEqual(row('16/1')[3], '0.0313');
  assert.deepEqual(row('1/128'), ['15.63', '23.44', '10.42', '64.00']);
});

test('a fractional tempo is used as it is, not rounded', () => {
  assert.equal(tempoMetrics(123.45).quarter, '486.03');
  assert.equal(f2(tempoRows(123.45)[7].straight), '486.03');
});
