#!/usr/bin/env node
// How the key-change finder fares: runs tovanel-bpm --json over a folder made by
// `node scripts/render-key-grooves.mjs --changes` (manifest.tsv: file, key, and for a render that
// modulates the key it moves to and the second it starts at) and over folders of steady music
// (any manifest.tsv or keys.tsv), and counts hits (the move found, to that key, within 15 s),
// misses, and false alarms (a change reported in music that stays in one key).
//   node scripts/eval-key-changes.mjs [--bin build/engine/tovanel-bpm] CHANGES_DIR [STEADY_DIR ...]
// Exit status 1 when anything was missed or falsely reported, 2 when the tool cannot be used.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { bpmTool, recordsOf } from './lib/tovanel-bpm.mjs';
import { positional } from './lib/options.mjs';

const bin = bpmTool();
const [changesDir, ...steadyDirs] = positional(['--bin']);
if (!changesDir) {
  console.error('usage: eval-key-changes.mjs CHANGES_DIR [STEADY_DIR ...]');
  process.exit(2);
}
const NEAR = 15;  // seconds

const rowsOf = (dir) => {
  const index = ['manifest.tsv', 'keys.tsv'].map((f) => join(dir, f)).find(existsSync);
  if (!index) {
    console.error(`eval-key-changes: no manifest.tsv or keys.tsv in ${dir}`);
    process.exit(2);
  }
  const [header, ...lines] = readFileSync(index, 'utf8').trim().split('\n').map((l) => l.split('\t'));
  return lines.map((cells) => Object.fromEntries(header.map((h, i) => [h, cells[i] ?? ''])));
};
// "Eb minor", "D# minor", "Db major" as one pitch class and mode.
const LETTERS = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };
const keyOf = (name) => {
  const m = /^([A-G])([#b]?) (major|minor)$/.exec(name ?? '');
  return m ? `${(LETTERS[m[1]] + (m[2] === '#' ? 1 : m[2] === 'b' ? 11 : 0)) % 12} ${m[3]}` : null;
};
const minSec = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, '0')}`;
const changesText = (key) => (key?.changes ?? []).map((c) => `${c.name}@${minSec(c.start)}`).join(' → ') || '-';

let hits = 0;
let misses = 0;
let falseAlarms = 0;
let steady = 0;
let moving = 0;
const rows = rowsOf(changesDir);
const recs = recordsOf(bin, rows.map((r) => join(changesDir, r.file)));
console.log(`${'file'.padEnd(24)} ${'expected'.padEnd(28)} found`);
for (const r of rows) {
  const key = recs.get(join(changesDir, r.file))?.key;
  const found = key?.changes ?? [];
  let verdict;
  if (r.to) {
    moving++;
    const hit = found.some((c, i) => i > 0 && keyOf(c.name) === keyOf(r.to) && Math.abs(c.start - Number(r.at)) <= NEAR);
    verdict = hit ? 'hit' : 'miss';
    hits += hit;
    misses += !hit;
  } else {
    steady++;
    verdict = found.length ? 'false alarm' : 'ok';
    falseAlarms += found.length > 0;
  }
  const expected = r.to ? `${r.key} → ${r.to}@${minSec(Number(r.at))}` : `${r.key}`;
  console.log(`${r.file.padEnd(24)} ${expected.padEnd(28)} ${changesText(key).padEnd(40)} ${verdict}`);
}
for (const dir of steadyDirs) {
  const list = rowsOf(dir);
  const recsB = recordsOf(bin, list.map((r) => join(dir, r.file)));
  for (const r of list) {
    const key = recsB.get(join(dir, r.file))?.key;
    steady++;
    if (key?.changes?.length) {
      falseAlarms++;
      console.log(`${r.file.padEnd(24)} ${(r.key ?? '').padEnd(28)} ${changesText(key).padEnd(40)} false alarm`);
    }
  }
}
console.log(`\nmodulating: ${hits}/${moving} found, ${misses} missed; steady: ${falseAlarms}/${steady} false alarms`);
process.exit(misses || falseAlarms ? 1 : 0);
