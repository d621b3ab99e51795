// The key model checked against keys built from first principles: the tonic found by stepping
// round the circle, the scale from the mode's interval pattern with each letter used once, and
// each triad's quality from the semitones between its stacked scale notes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { S, noteHz } from '../../app/core/state.js';
import {
  SLOTS,
  chordName,
  degreeChord,
  keyAt,
  neighbours,
  relativeName,
  selection,
  sigNotes,
  sigText,
} from '../../app/tools/harmony/keys.js';
import { keysMix, longKeyName, mixingKeys, openCode, slotOfKey, wheelCode } from '../../app/core/key-names.js';
import { FILL_QUIET, FILL_SOLID, FILL_TINT, segmentFill, segmentPath } from '../../app/tools/harmony/wheel.js';

const LETTERS = ['C', 'D', 'E', 'F', 'G', 'A', 'B'];
const NATURAL = [0, 2, 4, 5, 7, 9, 11];
const MAJOR_STEPS = [2, 2, 1, 2, 2, 2, 1];
const MINOR_STEPS = [2, 1, 2, 2, 1, 2, 2];
const mod = (a, n) => ((a % n) + n) % n;

function spell(letter, pc) {
  const alter = mod(pc - NATURAL[letter] + 6, 12) - 6;
  assert.ok(Math.abs(alter) <= 1, `no double accidentals expected (${LETTERS[letter]}, ${pc})`);
  return LETTERS[letter] + (alter === 1 ? '♯' : alter === -1 ? '♭' : '');
}

// Slot i: i fifths up from C for 0–6, 12 − i fifths down for 7–11.
function referenceKey(i, minor) {
  const up = i <= 6;
  const k = up ? i : 12 - i;
  let letter = mod(up ? 4 * k : 3 * k, 7);
  let pc = mod(up ? 7 * k : -7 * k, 12);
  if (minor) {
    letter = mod(letter + 5, 7);
    pc = mod(pc + 9, 12);
  }
  const steps = minor ? MINOR_STEPS : MAJOR_STEPS;
  const pcs = [pc];
  for (const s of steps.slice(0, 6)) pcs.push(mod(pcs.at(-1) + s, 12));
  const scale = pcs.map((p, j) => spell(mod(letter + j, 7), p));
  const chords = pcs.map((root, d) => {
    const third = mod(pcs[(d + 2) % 7] - root, 12);
    const fifth = mod(pcs[(d + 4) % 7] - root, 12);
    const quality = third === 4 && fifth === 7 ? 'maj' : third === 3 && fifth === 7 ? 'min' : third === 3 && fifth === 6 ? 'dim' : '?';
    const numeral = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII'][d];
    return {
      root,
      quality,
      name: scale[d] + { maj: '', min: 'm', dim: '°' }[quality],
      roman: quality === 'maj' ? numeral : numeral.toLowerCase() + (quality === 'dim' ? '°' : ''),
    };
  });
  const sharps = scale.filter((n) => n.endsWith('♯')).length;
  const flats = scale.filter((n) => n.endsWith('♭')).length;
  assert.ok(sharps === 0 || flats === 0, 'a key signature never mixes sharps and flats');
  return { tonicPC: pc, scale, chords, acc: sharps - flats, name: scale[0] + (minor ? 'm' : '') };
}

const ALL_KEYS = SLOTS.flatMap((_, i) => [[i, false], [i, true]]);

test('all 24 keys match keys built from first principles', () => {
  for (const [i, minor] of ALL_KEYS) {
    const ref = referenceKey(i, minor);
    const sel = keyAt(i, minor);
    const where = `slot ${i} ${minor ? 'minor' : 'major'}`;
    assert.equal(sel.name, ref.name, `${where}: name`);
    assert.equal(sel.longName, `${ref.scale[0]} ${minor ? 'minor' : 'major'}`, `${where}: long name`);
    assert.equal(sel.tonicPC, ref.tonicPC, `${where}: tonic pitch class`);
    assert.deepEqual(sel.scale, ref.scale, `${where}: scale`);
    assert.equal(sel.slot.acc, ref.acc, `${where}: signature`);
    assert.equal(relativeName(sel), referenceKey(i, !minor).name, `${where}: relative`);
    for (let d = 0; d < 7; d++) {
      assert.equal(chordName(sel, d), ref.chords[d].name, `${where}: chord ${d} name`);
      assert.equal(sel.romans[d], ref.chords[d].roman, `${where}: chord ${d} roman`);
      assert.deepEqual(
        degreeChord(sel, d),
        { pc: ref.chords[d].root, quality: ref.chords[d].quality },
        `${where}: chord ${d} sound`,
      );
    }
  }
});

test('a key found by its tonic pitch class lands on its own slot and ring', () => {
  for (const [i, minor] of ALL_KEYS) {
    const sel = keyAt(i, minor);
    assert.equal(slotOfKey(sel.tonicPC, minor), i, sel.longName);
    assert.equal(longKeyName(i, minor), sel.longName);
  }
  // The spellings the detection card shows for the keys it finds.
  const named = [[3, true, 'D♯ minor'], [1, false, 'D♭ major'], [6, false, 'F♯ major'], [10, true, 'B♭ minor']];
  for (const [tonic, minor, name] of named) assert.equal(longKeyName(slotOfKey(tonic, minor), minor), name);
  assert.equal(slotOfKey(15, false), slotOfKey(3, false), 'pitch classes fold into one octave');
  // The DJ key wheel and the open notation: every key once, a fifth up is one step on, the
  // relative minor shares its major's number.
  const codes = (code) => ALL_KEYS.map(([i, minor]) => code(i, minor));
  for (const code of [wheelCode, openCode]) assert.equal(new Set(codes(code)).size, 24);
  const wheel = [[9, true, '8A'], [0, false, '8B'], [4, true, '9A'], [7, false, '9B'], [2, true, '7A'], [5, false, '7B'],
    [3, true, '2A'], [6, false, '2B'], [11, false, '1B'], [4, false, '12B']];
  const open = [[0, false, '1d'], [9, true, '1m'], [7, false, '2d'], [4, true, '2m'], [5, false, '12d'], [2, true, '12m']];
  for (const [tonic, minor, want] of wheel) assert.equal(wheelCode(slotOfKey(tonic, minor), minor), want, `${tonic} ${minor}`);
  for (const [tonic, minor, want] of open) assert.equal(openCode(slotOfKey(tonic, minor), minor), want, `${tonic} ${minor}`);
  assert.equal(slotOfKey(-1, true), slotOfKey(11, true));
});

test('signature text and notes follow the order of sharps and flats', () => {
  // Sharps are added a fifth apart starting on F, flats a fourth apart starting on B.
  const order = (start, step, sign) => Array.from({ length: 7 }, (_, j) => LETTERS[mod(start + step * j, 7)] + sign);
  const sharps = order(3, 4, '♯');
  const flats = order(6, 3, '♭');
  for (const [i] of ALL_KEYS) {
    const { acc, scale } = SLOTS[i];
    const expected = acc >= 0 ? sharps.slice(0, acc) : flats.slice(0, -acc);
    assert.deepEqual(sigNotes(acc), expected, `slot ${i}: signature notes`);
    assert.deepEqual(
      [...sigNotes(acc)].sort(),
      scale.filter((n) => n.length > 1).sort(),
      `slot ${i}: the signature alters exactly the scale's altered notes`,
    );
  }
  const texts = [[0, '0'], [3, '3♯'], [6, '6♯'], [-2, '2♭'], [-5, '5♭']];
  for (const [acc, text] of texts) assert.equal(sigText(acc), text);
});

test('worked keys', () => {
  const dSharpMinor = keyAt(6, true);
  assert.equal(dSharpMinor.longName, 'D♯ minor');
  assert.equal(sigText(dSharpMinor.slot.acc), '6♯');
  assert.deepEqual(sigNotes(6), ['F♯', 'C♯', 'G♯', 'D♯', 'A♯', 'E♯']);
  assert.deepEqual(dSharpMinor.scale, ['D♯', 'E♯', 'F♯', 'G♯', 'A♯', 'B', 'C♯']);
  assert.deepEqual(
    [0, 1, 2, 3, 4, 5, 6].map((d) => chordName(dSharpMinor, d)),
    ['D♯m', 'E♯°', 'F♯', 'G♯m', 'A♯m', 'B', 'C♯'],
  );
  assert.deepEqual(dSharpMinor.romans, ['i', 'ii°', 'III', 'iv', 'v', 'VI', 'VII']);
  assert.deepEqual(neighbours(dSharpMinor), { dominant: 'B♭m', subdominant: 'G♯m' });
  assert.equal(relativeName(dSharpMinor), 'F♯');

  const bFlatMinor = keyAt(7, true);
  assert.deepEqual(bFlatMinor.scale, ['B♭', 'C', 'D♭', 'E♭', 'F', 'G♭', 'A♭']);
  assert.equal(sigText(bFlatMinor.slot.acc), '5♭');
  assert.deepEqual(sigNotes(bFlatMinor.slot.acc), ['B♭', 'E♭', 'A♭', 'D♭', 'G♭']);

  // Chord roots are folded into octave 3, whatever the tonic: B major's V sounds below its I.
  const bMajor = keyAt(5, false);
  const v = degreeChord(bMajor, 4);
  assert.equal(chordName(bMajor, 4), 'F♯');
  assert.ok(noteHz(v.pc, 3) < noteHz(degreeChord(bMajor, 0).pc, 3), 'F♯3 lies below B3');
  assert.ok(Math.abs(noteHz(v.pc, 3) - 184.997) < 0.001, 'F♯3 is 185.00 Hz at A4 = 440');

  const fSharpMajor = keyAt(6, false);
  assert.equal(chordName(fSharpMajor, 6), 'E♯°');
  assert.deepEqual(degreeChord(fSharpMajor, 6), { pc: 5, quality: 'dim' });
});

test('neighbours wrap round the circle and keep each slot’s own name', () => {
  const cases = [
    [0, false, 'G', 'F'],
    [11, false, 'C', 'B♭'],
    [0, true, 'Em', 'Dm'],
    [6, false, 'D♭', 'B'],
    [7, true, 'Fm', 'D♯m'],
  ];
  for (const [i, minor, dominant, subdominant] of cases) {
    assert.deepEqual(neighbours(keyAt(i, minor)), { dominant, subdominant }, `slot ${i} ${minor}`);
  }
});

test('selection reads S and never leaves the slot table', () => {
  const saved = [S.fIdx, S.fMin];
  try {
    S.fIdx = 3;
    S.fMin = true;
    assert.equal(selection().name, 'F♯m');
    for (const bad of [12, -1, 2.5, NaN, undefined]) {
      S.fIdx = bad;
      assert.ok(SLOTS.includes(selection().slot), `fIdx ${bad}`);
    }
    S.fIdx = 0;
    S.fMin = 'yes';
    assert.equal(selection().isMin, false, 'only true selects the minor ring');
  } finally {
    [S.fIdx, S.fMin] = saved;
  }
});

test('the wheel colours exactly the selection, its relative and its two neighbours', () => {
  for (const [sel, minor] of ALL_KEYS) {
    const ring = minor ? 'min' : 'maj';
    const other = minor ? 'maj' : 'min';
    const expected = new Map([
      [`${sel}${ring}`, FILL_SOLID],
      [`${sel}${other}`, FILL_TINT],
      [`${mod(sel + 1, 12)}${ring}`, FILL_TINT],
      [`${mod(sel - 1, 12)}${ring}`, FILL_TINT],
    ]);
    for (let i = 0; i < 12; i++) {
      for (const r of ['maj', 'min']) {
        const want = expected.get(`${i}${r}`) ?? FILL_QUIET;
        assert.equal(segmentFill(i, r, sel, minor), want, `selection ${sel}${ring}, segment ${i}${r}`);
      }
    }
  }
});

test('segment outlines: outer arc clockwise, inner arc back', () => {
  const point = (r, deg) => [215 + r * Math.cos((deg * Math.PI) / 180), 215 + r * Math.sin((deg * Math.PI) / 180)];
  const nums = segmentPath(3, 'min').match(/-?[\d.]+(e-?\d+)?/g).map(Number);
  // M x0 y0 A r r 0 0 1 x1 y1 L x2 y2 A r r 0 0 0 x3 y3
  const [x0, y0, r1, , , , sweep1, x1, y1, x2, y2, r2, , , , sweep2, x3, y3] = nums;
  const close = (a, b) => Math.abs(a[0] - b[0]) < 1e-9 && Math.abs(a[1] - b[1]) < 1e-9;
  assert.ok(close([x0, y0], point(149, 0 - 13.6)));
  assert.ok(close([x1, y1], point(149, 0 + 13.6)));
  assert.ok(close([x2, y2], point(101, 0 + 13.6)));
  assert.ok(close([x3, y3], point(101, 0 - 13.6)));
  assert.deepEqual([r1, sweep1, r2, sweep2], [149, 1, 101, 0]);
  assert.match(segmentPath(0, 'maj'), /^M[^A]+A212 212 0 0 1 .+A155 155 0 0 0 .+Z$/);
});

test('keys that mix: same code, one hour either way, and the A/B swap, by their wheel codes', () => {
  const code = (k) => wheelCode(k.slot, k.minor);
  const cases = [
    [slotOfKey(9, true), true, ['8A', '7A', '9A', '8B']], // A minor
    [slotOfKey(0, false), false, ['8B', '7B', '9B', '8A']], // C major
    [slotOfKey(4, false), false, ['12B', '11B', '1B', '12A']], // E major wraps 12 → 1
    [slotOfKey(3, true), true, ['2A', '1A', '3A', '2B']], // D♯ minor
  ];
  for (const [slot, minor, want] of cases) {
    assert.deepEqual(mixingKeys(slot, minor).map(code), want, `${code({ slot, minor })}`);
    for (let s = 0; s < 12; s++) {
      for (const m of [false, true]) {
        const other = { slot: s, minor: m };
        assert.equal(keysMix({ slot, minor }, other), want.includes(code(other)), `${code({ slot, minor })} with ${code(other)}`);
        assert.equal(keysMix({ slot, minor }, other), keysMix(other, { slot, minor }), 'the rule is symmetric');
      }
    }
  }
});
