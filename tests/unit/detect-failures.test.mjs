// Failures are told apart by the engine's code: the card shows the engine table's text for it,
// whatever words came with the reply, and the words only where the table has none.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { failure, failureMessage } from '../../app/tools/tempo/detect/worker/failures.js';

const TABLE = JSON.parse(readFileSync(new URL('../../engine/failures.json', import.meta.url), 'utf8'));

test('a failure reads as its code says', () => {
  const cases = [
    [['tooShort', 'other words'], TABLE.tooShort, 'tooShort'],
    [['tempoRange', 'The tempo range must lie within 40 to 250 BPM'], 'The tempo range must lie within 40 to 250 BPM', 'tempoRange'],
    [['internal', 'bad_alloc'], 'bad_alloc', 'internal'],
    [[undefined, 'The analysis engine did not start'], 'The analysis engine did not start', undefined],
    [['noSuchCode', 'its own words'], 'its own words', undefined],
    [['toString', ''], 'Analysis failed', undefined],
    [[], 'Analysis failed', undefined],
  ];
  for (const [args, text, code] of cases) {
    const err = failure(...args);
    assert.equal(err.message, text, JSON.stringify(args));
    assert.equal(failureMessage(...args), text);
    assert.equal(err.code, code, JSON.stringify(args));
  }
});
