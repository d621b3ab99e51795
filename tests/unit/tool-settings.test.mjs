import { test } from 'node:test';
import assert from 'node:assert/strict';
import './lib/page-tools.mjs'; // the record as the page assembles it from its tools
import { loadInto, defaults } from '../../app/core/state.js';
import { euclid } from '../../app/tools/rhythm/euclid.js';
import { BAR_CHOICES, PRE_CHOICES } from '../../app/tools/space/times.js';

test('stored tool settings out of range are repaired to values the tools offer', () => {
  const load = (obj) => loadInto(defaults(), JSON.stringify(obj));
  const cases = [
    [{ eN: 0 }, { eN: 1, eK: 1, eR: 0 }],
    [{ eN: 99, eK: 40 }, { eN: 16, eK: 16 }],
    [{ eN: 5, eK: 9, eR: 7 }, { eN: 5, eK: 5, eR: 4 }],
    [{ eR: -3 }, { eR: 0 }],
    [{ eNote: 12 }, { eNote: 16 }],
    [{ cBars: 3, cPre: 7 }, { cBars: 1, cPre: 64 }],
    [{ a4: 1000 }, { a4: 480 }],
    [{ a4: 'x' }, { a4: 440 }],
  ];
  for (const [stored, want] of cases) {
    const s = load(stored);
    for (const [key, v] of Object.entries(want)) assert.equal(s[key], v, `${JSON.stringify(stored)} → ${key}`);
    // Whatever was stored, the tools get a pattern they can draw and choices they offer.
    assert.equal(euclid(s.eK, s.eN, s.eR).length, s.eN);
    assert.ok(s.eK <= s.eN && s.eR >= 0 && s.eR < s.eN);
    assert.ok(BAR_CHOICES.includes(s.cBars) && PRE_CHOICES.includes(s.cPre));
  }
});
