import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nearest12, driftText, driftAscii, driftTone } from '../../app/core/nearest12.js';

test('names and drifts of frequencies around the grid', () => {
  const cases = [
    // freq, a4, name, number, rounded cents
    [440, 440, 'A4', 69, 0],
    [261.6255653005986, 440, 'C4', 60, 0],
    [16.351597831287414, 440, 'C0', 12, 0],
    [7902.132820097988, 440, 'B8', 119, 0],
    [8.175798915643707, 440, 'C-1', 0, 0],
    [456.35, 440, 'A#4', 70, -37],
    [440, 432, 'A4', 69, 32],
  ];
  for (const [freq, a4, name, number, cents] of cases) {
    const n = nearest12(freq, a4);
    assert.equal(n.name, name, `${freq} Hz at A4 ${a4}`);
    assert.equal(n.number, number, `${freq} Hz number`);
    assert.equal(Math.round(n.cents), cents, `${freq} Hz cents`);
  }
});

test('an exact half goes up, so the drift stays within -50 and below +50', () => {
  const quarterAboveA = 440 * Math.pow(2, 1 / 24); // halfway between A4 and A#4
  const n = nearest12(quarterAboveA, 440);
  assert.equal(n.name, 'A#4');
  assert.equal(n.cents, -50);
  for (let k = 0; k <= 48; k++) {
    const c = nearest12(440 * Math.pow(2, k / 48), 440).cents;
    assert.ok(c >= -50 && c < 50, `quarter-tone step ${k}: ${c}`);
  }
});

test('drifts that are zero in exact arithmetic read +0¢ for any tuning', () => {
  for (const a4 of [400, 415.3, 432, 440, 443.7, 466.16, 480]) {
    for (let midi = 12; midi <= 119; midi++) {
      const hz = a4 * Math.pow(2, (midi - 69) / 12);
      const n = nearest12(hz, a4);
      assert.equal(n.number, midi, `MIDI ${midi} at ${a4}`);
      assert.ok(!Object.is(n.cents, -0) && n.cents === 0, `MIDI ${midi} at ${a4}: ${n.cents}`);
      assert.equal(driftText(n.cents), '+0¢');
    }
  }
});

test('drift texts and colours', () => {
  const cases = [
    // cents, shown, tooltip, tone
    [0, '+0¢', '+0¢', 'fern'],
    [4.99, '+5¢', '+5¢', 'fern'],
    [5, '+5¢', '+5¢', 'saffron'],
    [5.26, '+5¢', '+5¢', 'saffron'],
    [-4.9, '\u22125¢', '-5¢', 'fern'],
    [-19.99, '\u221220¢', '-20¢', 'saffron'],
    [-20, '\u221220¢', '-20¢', 'lacquer'],
    [-31.17, '\u221231¢', '-31¢', 'lacquer'],
    [-50, '\u221250¢', '-50¢', 'lacquer'],
    [49.4, '+49¢', '+49¢', 'lacquer'],
  ];
  for (const [cents, shown, tip, tone] of cases) {
    assert.equal(driftText(cents), shown, `shown ${cents}`);
    assert.equal(driftAscii(cents), tip, `tooltip ${cents}`);
    assert.equal(driftTone(cents), tone, `tone ${cents}`);
  }
});
