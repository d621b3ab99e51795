import { test } from 'node:test';
import assert from 'node:assert/strict';
import './lib/page-tools.mjs'; // the record as the page assembles it from its tools
import { defaults, loadInto } from '../../app/core/state.js';
import { MAJOR, MINOR } from '../../app/tools/harmony/keys.js';
import { PRESETS, bpmNote, chordMs, nextStep, parsePreset } from '../../app/tools/harmony/progression.js';

test('each preset label names its own degrees in its mode, and its option value reads back', () => {
  for (const [mode, table] of [['major', MAJOR], ['minor', MINOR]]) {
    assert.equal(PRESETS[mode].length, 4);
    for (const { label, degrees } of PRESETS[mode]) {
      assert.equal(label, degrees.map((d) => table.romans[d]).join('–'), `${mode} ${label}`);
      assert.deepEqual(parsePreset(degrees.join(',')), degrees, `${mode} ${label}: option value`);
    }
  }
});

test('a preset value that is not a list of degrees is ignored', () => {
  for (const value of ['', '7', '1,,4', '-1', 'x', '1.5', undefined]) {
    assert.equal(parsePreset(value), null, `value ${JSON.stringify(value)}`);
  }
});

test('two beats per chord at the clamped tempo', () => {
  const cases = [[120, 1000], [20, 6000], [400, 300], [90.5, 120000 / 90.5], [10, 6000], [1000, 300]];
  for (const [bpm, ms] of cases) assert.equal(chordMs(bpm), ms, `${bpm} BPM`);
  assert.equal(bpmNote('90.5'), '90.5 BPM · 2 beats/chord');
});

test('the step counter continues modulo the current length', () => {
  const cases = [
    // step, length, next
    [null, 4, 0],
    [0, 4, 1],
    [3, 4, 0], // the loop wraps to the first chord
    [3, 3, 1], // C F G Am at Am, first chip removed: F G Am, next is G
    [5, 2, 0], // a shorter preset while playing
    [0, 0, null],
  ];
  for (const [step, len, next] of cases) assert.equal(nextStep(step, len), next, `step ${step} of ${len}`);
});

test('damaged stored keys and progressions are repaired on load', () => {
  const cases = [
    [{ fIdx: 14 }, { fIdx: 11 }],
    [{ fIdx: -3 }, { fIdx: 0 }],
    [{ fIdx: 4.4 }, { fIdx: 4 }],
    [{ fIdx: '5' }, { fIdx: 0 }],
    [{ fMin: 'true' }, { fMin: false }],
    [{ fMin: 1 }, { fMin: false }],
    [{ fMin: true }, { fMin: true }],
    [{ prog: [0, 7, -1, 2.5, '3', null, 6, 4] }, { prog: [0, 6, 4] }],
    [{ prog: 'ii-V-I' }, { prog: [] }],
  ];
  for (const [stored, expected] of cases) {
    const s = loadInto(defaults(), JSON.stringify(stored));
    for (const [key, value] of Object.entries(expected)) {
      assert.deepEqual(s[key], value, `${JSON.stringify(stored)} → ${key}`);
    }
  }
});
