import { test } from 'node:test';
import assert from 'node:assert/strict';
import './lib/page-tools.mjs'; // the record as the page assembles it from its tools
import { defaults, loadInto, storedText, STORED, clampBpm, NAMES } from '../../app/core/state.js';

const load = (text) => loadInto(defaults(), text);
const storedPart = (s) => JSON.parse(storedText(s));

test('the record has 27 fields and stores 17 of them, in their fixed order', () => {
  const s = defaults();
  // 26, and the detection card's tempo range, which keeps a key of its own.
  assert.equal(Object.keys(s).length, 27);
  assert.deepEqual(Object.keys(storedPart(s)), [
    'tab', 'bpm', 'a4', 'eN', 'eK', 'eR', 'eNote', 'cBars', 'cPre',
    'hPC', 'hOct', 'fIdx', 'fMin', 'prog', 'tetN', 'tetRef', 'statsOff',
  ]);
  assert.equal(
    storedText(s),
    '{"tab":"tempo","bpm":120,"a4":440,"eN":8,"eK":3,"eR":0,"eNote":16,"cBars":1,"cPre":64,' +
      '"hPC":9,"hOct":1,"fIdx":0,"fMin":false,"prog":[],"tetN":12,"tetRef":440,"statsOff":false}',
  );
  assert.deepEqual([...s.hOn], Array.from({ length: 16 }, (_, i) => i + 1));
  assert.equal(NAMES.length, 12);
});

test('missing, unreadable or non-object records leave every default', () => {
  for (const text of [null, undefined, '', 'not json', '{"tab":', 'null', '[]', '[1,2]', '42', '"tempo"', 'true']) {
    assert.deepEqual(storedPart(load(text)), storedPart(defaults()), `stored text ${JSON.stringify(text)}`);
  }
});

test('a stored record comes back as written, fractions and all', () => {
  const s = defaults();
  Object.assign(s, {
    tab: 'harmony', bpm: 123.45, a4: 432, eN: 13, eK: 5, eR: 12, eNote: 8, cBars: 0.25, cPre: 256,
    hPC: 0, hOct: 4, fIdx: 11, fMin: true, prog: [0, 4, 5, 3, 3], tetN: 53, tetRef: 261.6256, statsOff: true,
  });
  const text = storedText(s);
  assert.match(text, /"bpm":123\.45,/);
  assert.deepEqual(storedPart(load(text)), storedPart(s));
  // Transient fields always start fresh.
  const back = load(text);
  assert.equal(back.ePlaying, false);
  assert.equal(back.hOn.size, 16);
});

test('members that are absent or unknown leave the defaults and take the rest', () => {
  const s = load('{"bpm":90,"hPC":2,"metronome":true,"a4":442}');
  assert.equal(s.bpm, 90);
  assert.equal(s.hPC, 2);
  assert.equal(s.a4, 442);
  assert.equal(s.tetN, 12);
  assert.equal(s.tetRef, 440);
  assert.equal(s.metronome, undefined);
});

test('a stored tool the page does not have is taken only when it is one of the seven', () => {
  const s = load('{"tab":"metronome","bpm":99,"eN":12}');
  assert.equal(s.tab, 'tempo');
  assert.equal(s.bpm, 99);
  assert.equal(s.eN, 12);
});

test('damaged members are repaired to values the tools can use', () => {
  const cases = [
    // [member, stored value, field, repaired value]
    ['bpm', '"fast"', 'bpm', 120],
    ['bpm', '5000', 'bpm', 400],
    ['bpm', '-3', 'bpm', 20],
    ['a4', '1e9', 'a4', 480],
    ['a4', '1e999', 'a4', 440], // parses to Infinity
    ['a4', 'null', 'a4', 440],
    ['tab', '7', 'tab', 'tempo'],
    ['eN', '0', 'eN', 1],
    ['eN', '99', 'eN', 16],
    ['eN', '7.6', 'eN', 8],
    ['eR', '-3', 'eR', 0],
    ['eNote', '12', 'eNote', 16],
    ['cBars', '3', 'cBars', 1],
    ['cPre', '7', 'cPre', 64],
    ['hPC', '12', 'hPC', 11],
    ['hOct', '-1', 'hOct', 0],
    ['fIdx', '12.5', 'fIdx', 11],
    ['fMin', '"yes"', 'fMin', false],
    ['statsOff', '1', 'statsOff', false],
    ['tetN', '0', 'tetN', 1],
    ['tetN', '500', 'tetN', 53],
    ['tetRef', '{}', 'tetRef', 440],
    ['tetRef', '5', 'tetRef', 20],
  ];
  for (const [member, raw, field, want] of cases) {
    const s = load(`{"${member}":${raw}}`);
    assert.deepEqual(s[field], want, `${member}: ${raw}`);
  }
});

test('a progression that is not a list of degrees is repaired', () => {
  assert.deepEqual(load('{"prog":"1,2"}').prog, []);
  assert.deepEqual(load('{"prog":{"0":1}}').prog, []);
  assert.deepEqual(load('{"prog":[0,7,-1,2.5,"3",null,6]}').prog, [0, 6]);
});

test('pulses and rotation are kept within the number of steps', () => {
  assert.deepEqual(pick(load('{"eN":5,"eK":9,"eR":8}')), [5, 5, 4]);
  assert.deepEqual(pick(load('{"eK":12}')), [8, 8, 0]);
  assert.deepEqual(pick(load('{"eN":1,"eK":1,"eR":3}')), [1, 1, 0]);
});
const pick = (s) => [s.eN, s.eK, s.eR];

test('clampBpm keeps timing tempos within 20–400', () => {
  assert.deepEqual([5, 20, 123.45, 400, 401].map(clampBpm), [20, 20, 123.45, 400, 400]);
  assert.equal(STORED.length, 17);
});

// Two windows open at once on the same settings: each is its own page (its own S), and both
// store into one place. What one changes survives the other's later writes.
test('two windows each keep the changes of the other', async () => {
  const { faces } = await import('./lib/page-tools.mjs');
  const items = new Map();
  const shared = {
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => void items.set(k, String(v)),
  };
  const before = Object.getOwnPropertyDescriptor(globalThis, 'localStorage');
  Object.defineProperty(globalThis, 'localStorage', { value: shared, configurable: true });
  try {
    items.set('tovanel', '{"tab":"pitch","bpm":100,"a4":440,"prog":[1,4]}');
    const open = async (name) => {
      const page = await import(`../../app/core/state.js?window=${name}`);
      page.setUpState(faces);
      page.loadState();
      return page;
    };
    const one = await open('one');
    const two = await open('two');
    one.change({ bpm: 132.5 }, () => {});
    two.change({ a4: 432 }, () => {});
    two.S.fIdx = 5; // a member set on its own, stored with the next change (opening a key)
    two.change({ tab: 'harmony' }, () => {});
    one.change({ prog: [1, 5, 6, 4] }, () => {});
    const stored = JSON.parse(items.get('tovanel'));
    assert.equal(stored.bpm, 132.5, 'the first window\'s tempo');
    assert.equal(stored.a4, 432, 'the second window\'s pitch');
    assert.equal(stored.fIdx, 5);
    assert.equal(stored.tab, 'harmony');
    assert.deepEqual(stored.prog, [1, 5, 6, 4]);
    assert.deepEqual(Object.keys(stored), STORED, 'the record keeps its shape and order');
    // A third window opened now starts with all of it.
    const three = await open('three');
    assert.deepEqual(
      [three.S.bpm, three.S.a4, three.S.fIdx, three.S.tab, three.S.prog],
      [132.5, 432, 5, 'harmony', [1, 5, 6, 4]],
    );
  } finally {
    if (before) Object.defineProperty(globalThis, 'localStorage', before);
    else delete globalThis.localStorage;
  }
});
