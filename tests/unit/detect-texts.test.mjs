import test from 'node:test';
import assert from 'node:assert/strict';
import {
  alternativeButtons,
  checkedKey,
  checkedRange,
  confidenceView,
  doubleButton,
  halveButton,
  infoLine,
  keyView,
  otherLevel,
  rescaled,
  shownNote,
  tempoCopy,
  tempoText,
} from '../../app/tools/tempo/detect/texts.js';

test('detected tempo: shown with two decimals unless whole, copied in shortest form', () => {
  const cases = [
    [120, '120', '120'],
    [120.5, '120.50', '120.5'],
    [127.996, '128', '128'],
    [128.3333333, '128.33', '128.33'],
    [99.995, '100', '100'], // exact binary value is just above the half
  ];
  for (const [bpm, shown, copied] of cases) {
    assert.equal(tempoText(bpm), shown, `shown text of ${bpm}`);
    assert.equal(tempoCopy(bpm), copied, `copy text of ${bpm}`);
  }
});

test('confidence word, class and percentage at the boundaries', () => {
  const cases = [
    [0.8, '', 'High', 80],
    [0.95, '', 'High', 95],
    [0.7999, 'mid', 'Medium', 80],
    [0.5, 'mid', 'Medium', 50],
    [0.4999, 'low', 'Low', 50],
    [0.456, 'low', 'Low', 46],
    [0, 'low', 'Low', 0],
  ];
  for (const [c, cls, word, pct] of cases) {
    const v = confidenceView(c);
    assert.deepEqual([v.cls, v.word, v.pct], [cls, word, pct], `confidence ${c}`);
    assert.equal(v.text, `${word} · ${pct}%`);
  }
});

test('halve and double labels lead to the tempo they give, and disable outside the engine\'s 40–250', () => {
  const cases = [
    [127.5, '÷2 → 63.8', false, '×2', true],
    [143, '÷2 → 71.5', false, '×2', true],
    [125, '÷2 → 62.5', false, '×2 → 250', false],
    [79.9, '÷2', true, '×2 → 159.8', false],
    [80, '÷2 → 40', false, '×2 → 160', false],
    [250, '÷2 → 125', false, '×2', true],
    [64.1666, '÷2', true, '×2 → 128.3', false],
    [99.999, '÷2 → 50', false, '×2 → 200', false],
  ];
  for (const [bpm, half, halfOff, dbl, dblOff] of cases) {
    assert.deepEqual(halveButton(bpm), { text: half, disabled: halfOff }, `halve ${bpm}`);
    assert.deepEqual(doubleButton(bpm), { text: dbl, disabled: dblOff }, `double ${bpm}`);
  }
});

test('rescaling stays within the engine\'s 40–250 BPM', () => {
  assert.equal(rescaled(79, 0.5), null);
  assert.equal(rescaled(126, 2), null);
  assert.equal(rescaled(80, 0.5), 40);
  assert.equal(rescaled(125, 2), 250);
});

test('info line: name and length, then a range nothing fits, loop and unsure-level advice in order', () => {
  const base = { name: 'loop.wav', duration: 7.5, confidence: 0.9, levelConfidence: 0.9, snapped: null, alternatives: [64, 85.33] };
  // The alternatives are buttons of their own, not part of the line.
  assert.equal(infoLine(base), 'loop.wav · 7.5 s');
  // A low confidence with a sure level is no reason to try ÷2 and ×2.
  assert.equal(infoLine({ ...base, confidence: 0.3 }), 'loop.wav · 7.5 s');
  assert.equal(
    infoLine({ ...base, snapped: { beats: 4, bars: 1 }, levelConfidence: 0.5 }),
    'loop.wav · 7.5 s · file length fits exactly 1 bars — tempo snapped to the loop' +
      ' · check the grid against the waveform; ÷2 and ×2 fix octave mistakes',
  );
  assert.equal(infoLine({ ...base, duration: 12.96 }), 'loop.wav · 13.0 s');
  // A moving tempo says so while its tracked beats are shown, not with an alternative's grid.
  const varies = { ...base, beats: [0.5, 1], varies: { low: 117.6, high: 126.4 } };
  assert.equal(infoLine(varies), 'loop.wav · 7.5 s · Tempo varies: 118–126 BPM');
  assert.equal(infoLine({ ...varies, beats: null }), 'loop.wav · 7.5 s');
  assert.equal(infoLine({ ...base, range: { low: 70, high: 140, outside: false } }), 'loop.wav · 7.5 s');
  assert.equal(
    infoLine({ ...base, range: { low: 160, high: 240, outside: true } }),
    'loop.wav · 7.5 s · nothing in 160–240 BPM holds a beat grid — this is the tempo found without the range',
  );
});

test('the likeliest other level beside the answer only while the level is unsure', () => {
  const det = { confidence: 0.9, levelConfidence: 0.55, alternatives: [64, 85.33], altIndex: -1 };
  assert.deepEqual(otherLevel(det), { text: 'or 64?', title: 'Show 64 BPM with its own beat grid' });
  const cases = [
    [{ levelConfidence: 0.7 }, 'a sure level'],
    [{ alternatives: [] }, 'no other level'],
    [{ altIndex: 0 }, 'an alternative already shown'],
    [{ levelConfidence: null, confidence: 0.6 }, 'no level confidence, a fair confidence'],
  ];
  for (const [change, what] of cases) assert.equal(otherLevel({ ...det, ...change }), null, what);
  assert.equal(otherLevel({ ...det, levelConfidence: null, confidence: 0.4 }).text, 'or 64?');
  assert.equal(otherLevel({ ...det, alternatives: [85.333] }).text, 'or 85.33?');
});

test('alternatives: buttons in the engine order, the one shown marked, and the way back', () => {
  const det = { alternatives: [64, 85.35], altIndex: -1, detected: { bpm: 128 } };
  assert.deepEqual(alternativeButtons(det).map((b) => [b.text, b.on]), [['64', false], ['85.35', false]]);
  assert.equal(shownNote(det), null, 'nothing to say while the detected tempo shows');
  const shown = { ...det, altIndex: 1 };
  assert.deepEqual(alternativeButtons(shown).map((b) => b.on), [false, true]);
  assert.deepEqual(shownNote(shown), {
    text: 'Showing an alternative: 85.35 BPM',
    back: 'Back to the detected 128 BPM',
  });
  assert.deepEqual(checkedRange({ low: 70, high: 140, outside: false }), { low: 70, high: 140, outside: false });
  for (const bad of [null, undefined, {}, { low: 70 }, 'x']) assert.equal(checkedRange(bad), null);
});

test('key records: only a pitch class with a mode and a finite confidence counts, the runner-up likewise', () => {
  assert.deepEqual(checkedKey({ name: 'D# minor', tonic: 3, mode: 'minor', confidence: 0.87 }),
    { tonic: 3, minor: true, confidence: 0.87, alternative: null, changes: [] });
  assert.deepEqual(checkedKey({ tonic: 0, mode: 'major', confidence: 1.5 }), { tonic: 0, minor: false, confidence: 1, alternative: null, changes: [] });
  const refused = [null, undefined, 'C major', {}, { tonic: 12, mode: 'major', confidence: 1 },
    { tonic: 1.5, mode: 'major', confidence: 1 }, { tonic: 2, mode: 'dorian', confidence: 1 },
    { tonic: 2, mode: 'minor', confidence: NaN }, { tonic: '2', mode: 'minor', confidence: 1 }];
  for (const key of refused) assert.equal(checkedKey(key), null, JSON.stringify(key));
  assert.deepEqual(checkedKey({ tonic: 0, mode: 'major', confidence: 0.6, alternative: { tonic: 9, mode: 'minor', confidence: 0.28 } }),
    { tonic: 0, minor: false, confidence: 0.6, alternative: { tonic: 9, minor: true, confidence: 0.28 }, changes: [] });
  const moving = { tonic: 0, mode: 'major', confidence: 0.9,
    changes: [{ start: 0, tonic: 0, mode: 'major' }, { start: 151.2, tonic: 2, mode: 'major' }] };
  assert.deepEqual(checkedKey(moving).changes, [{ start: 0, tonic: 0, minor: false }, { start: 151.2, tonic: 2, minor: false }]);
  for (const changes of [[moving.changes[0]], [moving.changes[0], { start: -1, tonic: 2, mode: 'major' }],
    [moving.changes[0], { tonic: 2, mode: 'major' }], [moving.changes[0], { start: 3, tonic: 2, mode: 'lydian' }], 'x']) {
    assert.deepEqual(checkedKey({ ...moving, changes }).changes, [], JSON.stringify(changes));
  }
  for (const alternative of refused) {
    assert.equal(checkedKey({ tonic: 0, mode: 'major', confidence: 0.6, alternative }).alternative, null, JSON.stringify(alternative));
  }
});

test('key view: the Harmony spelling with its key-wheel code, its ASCII copy, the confidence in words, the runner-up', () => {
  const cases = [
    [{ tonic: 3, minor: true, confidence: 0.93 }, 'D♯ minor', '2A', 'D# minor', '', 'High confidence · 93%'],
    [{ tonic: 1, minor: false, confidence: 0.5 }, 'D♭ major', '3B', 'Db major', 'low', 'Low confidence · 50%'],
    [{ tonic: 6, minor: false, confidence: 0.2 }, 'F♯ major', '2B', 'F# major', 'low', 'Low confidence · 20%'],
    [{ tonic: 10, minor: true, confidence: 0.6 }, 'B♭ minor', '3A', 'Bb minor', 'mid', 'Medium confidence · 60%'],
    [{ tonic: 9, minor: true, confidence: 0.89 }, 'A minor', '8A', 'A minor', 'mid', 'Medium confidence · 89%'],
    [{ tonic: 0, minor: false, confidence: 0.9 }, 'C major', '8B', 'C major', '', 'High confidence · 90%'],
  ];
  for (const [key, name, code, copy, cls, note] of cases) assert.deepEqual(keyView(key), { name, code, copy, copyWithCode: `${copy}, ${code}`, cls, note, alt: '', changes: '' });
  const unsure = { tonic: 0, minor: false, confidence: 0.55, alternative: { tonic: 9, minor: true, confidence: 0.31 } };
  assert.equal(keyView(unsure).alt, 'or A minor · 8A');
  assert.equal(keyView({ ...unsure, alternative: { tonic: 6, minor: true, confidence: 0.3 } }).alt, 'or F♯ minor · 11A');
  const moving = { tonic: 0, minor: false, confidence: 0.9, changes: [{ start: 0, tonic: 0, minor: false }, { start: 151.7, tonic: 2, minor: false }, { start: 200, tonic: 3, minor: true }] };
  assert.equal(keyView(moving).changes, 'C major → D major at 2:31 → D♯ minor at 3:20');
  assert.deepEqual(keyView(null), { name: 'no clear key', code: '', copy: null, copyWithCode: null, cls: '', note: '', alt: '', changes: '' });
});
