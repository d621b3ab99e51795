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
    [0.7, '', 'High', 70],
    [0.95, '', 'High', 95],
    [0.6999, 'mid', 'Medium', 70],
    [0.45, 'mid', 'Medium', 45],
    [0.449, 'low', 'Low', 45],
    [0.456, 'mid', 'Medium', 46],
    [0, 'low', 'Low', 0],
  ];
  for (const [c, cls, word, pct] of cases) {
    const v = confidenceView(c);
    assert.deepEqual([v.cls, v.word, v.pct], [cls, word, pct], `confidence ${c}`);
    assert.equal(v.text, `${word} · ${pct}%`);
  }
});

test('halve and double labels lead to the tempo they give, and disable outside 20–400', () => {
  const cases = [
    [127.5, '÷2 → 63.8', false, '×2 → 255', false],
    [30, '÷2', true, '×2 → 60', false],
    [250, '÷2 → 125', false, '×2', true],
    [40, '÷2 → 20', false, '×2 → 80', false],
    [200, '÷2 → 100', false, '×2 → 400', false],
    [128.333, '÷2 → 64.2', false, '×2 → 256.7', false],
    [99.999, '÷2 → 50', false, '×2 → 200', false],
  ];
  for (const [bpm, half, halfOff, dbl, dblOff] of cases) {
    assert.deepEqual(halveButton(bpm), { text: half, disabled: halfOff }, `halve ${bpm}`);
    assert.deepEqual(doubleButton(bpm), { text: dbl, disabled: dblOff }, `double ${bpm}`);
  }
});

test('rescaling stays within 20–400 BPM', () => {
  assert.equal(rescaled(38, 0.5), null);
  assert.equal(rescaled(201, 2), null);
  assert.equal(rescaled(40, 0.5), 20);
  assert.equal(rescaled(200, 2), 400);
});

test('info line: name and length, then a range nothing fits, loop and low-confidence advice in order', () => {
  const base = { name: 'loop.wav', duration: 7.5, confidence: 0.9, snapped: null, alternatives: [64, 85.33] };
  // The alternatives are buttons of their own, not part of the line.
  assert.equal(infoLine(base), 'loop.wav · 7.5 s');
  assert.equal(
    infoLine({ ...base, snapped: { beats: 4, bars: 1 }, confidence: 0.5 }),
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

test('key records: only a pitch class with a mode and a finite confidence counts', () => {
  assert.deepEqual(checkedKey({ name: 'D# minor', tonic: 3, mode: 'minor', confidence: 0.87 }),
    { tonic: 3, minor: true, confidence: 0.87 });
  assert.deepEqual(checkedKey({ tonic: 0, mode: 'major', confidence: 1.5 }), { tonic: 0, minor: false, confidence: 1 });
  const refused = [null, undefined, 'C major', {}, { tonic: 12, mode: 'major', confidence: 1 },
    { tonic: 1.5, mode: 'major', confidence: 1 }, { tonic: 2, mode: 'dorian', confidence: 1 },
    { tonic: 2, mode: 'minor', confidence: NaN }, { tonic: '2', mode: 'minor', confidence: 1 }];
  for (const key of refused) assert.equal(checkedKey(key), null, JSON.stringify(key));
});

test('key view: the Harmony spelling with its key-wheel code, its ASCII copy, and the confidence in words', () => {
  const cases = [
    [{ tonic: 3, minor: true, confidence: 0.93 }, 'D♯ minor', '2A', 'D# minor', '', 'High confidence · 93%'],
    [{ tonic: 1, minor: false, confidence: 0.5 }, 'D♭ major', '3B', 'Db major', 'mid', 'Medium confidence · 50%'],
    [{ tonic: 6, minor: false, confidence: 0.2 }, 'F♯ major', '2B', 'F# major', 'low', 'Low confidence · 20%'],
    [{ tonic: 10, minor: true, confidence: 0.7 }, 'B♭ minor', '3A', 'Bb minor', '', 'High confidence · 70%'],
    [{ tonic: 9, minor: true, confidence: 0.8 }, 'A minor', '8A', 'A minor', '', 'High confidence · 80%'],
    [{ tonic: 0, minor: false, confidence: 0.8 }, 'C major', '8B', 'C major', '', 'High confidence · 80%'],
  ];
  for (const [key, name, code, copy, cls, note] of cases) assert.deepEqual(keyView(key), { name, code, copy, cls, note });
  assert.deepEqual(keyView(null), { name: 'no clear key', code: '', copy: null, cls: '', note: '' });
});
