// Stored records from users' machines, as earlier versions wrote and damaged them: each, loaded
// and stored again, must give exactly the text the version before the tools declared their own
// settings gave (captured then in data/stored-records.json): same members, same order, same
// number forms, the same repairs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import './lib/page-tools.mjs';
import { defaults, loadInto, storedText } from '../../app/core/state.js';

const GOLDEN = JSON.parse(readFileSync(new URL('./data/stored-records.json', import.meta.url), 'utf8'));

test('every golden record loads and stores as it did', () => {
  assert.ok(GOLDEN.length > 200);
  for (const { text, stored } of GOLDEN) {
    assert.equal(storedText(loadInto(defaults(), text)), stored, `stored text ${JSON.stringify(text)}`);
    // What was stored loads back to itself.
    assert.equal(storedText(loadInto(defaults(), stored)), stored, `stored again ${stored}`);
  }
});
