#!/usr/bin/env node
// Runs tovanel-bpm --json over the files of known key and prints how the key stage fares: a line
// per file, then the totals, exact and weighted as key-finding evaluations usually weigh near
// misses (1 same key, 0.5 a fifth apart in the same mode, 0.3 relative, 0.2 parallel), and how
// many files got "no clear key". The audio folder (--audio, else TOVANEL_AUDIO_DIR, else
// ../shared/audio) holds keys.tsv (the build's fixtures, build/tests/fixtures/audio), a folder
// keys/ with manifest.tsv (a recorded corpus), or a manifest.tsv with a key column itself (e.g.
// ../shared/audio/real). The index's header line names the columns: file, and either tonic and
// mode or a key name alone ("C minor", "D# minor").
//   node scripts/eval-keys.mjs [--bin build/engine/tovanel-bpm] [--audio DIR]
// Exit status 1 when any key is not exact, 2 when the files or the tool cannot be used.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { bpmTool, recordsOf } from './lib/tovanel-bpm.mjs';
import { audioDir } from './lib/options.mjs';

const bin = bpmTool();
const audio = audioDir();

const hasKeys = (p) => existsSync(p) && /(^|\t)(key|tonic)(\t|$)/.test(readFileSync(p, 'utf8').split('\n')[0]);
const manifestPath = ['keys.tsv', 'keys/manifest.tsv', 'manifest.tsv'].map((f) => join(audio, f)).find(hasKeys);
if (!manifestPath) {
  console.error(`eval-keys: no keys.tsv, keys/manifest.tsv or manifest.tsv with keys in ${audio} (give the audio folder with --audio DIR or TOVANEL_AUDIO_DIR)`);
  process.exit(2);
}
// The files stand beside their index.
const dir = dirname(manifestPath);

const NAMES = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B'];
const keyName = (tonic, mode) => `${NAMES[tonic]} ${mode}`;

// "C minor", "Db major", "D# minor" as tonic and mode; null when not a key.
const LETTERS = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };
const parseKey = (name) => {
  const m = /^([A-G])([#b]?) (major|minor)$/.exec(name ?? '');
  if (!m) return null;
  return { tonic: (LETTERS[m[1]] + (m[2] === '#' ? 1 : m[2] === 'b' ? 11 : 0)) % 12, mode: m[3] };
};

const [header, ...lines] = readFileSync(manifestPath, 'utf8').trim().split('\n').map((l) => l.split('\t'));
const col = (name) => header.indexOf(name);
const rows = lines.map((cells) => {
  const file = cells[col('file')];
  if (col('tonic') >= 0 && col('mode') >= 0) {
    return { file, tonic: Number(cells[col('tonic')]), mode: cells[col('mode')] };
  }
  return { file, ...parseKey(cells[col('key')]) };
}).filter((r) => r.file && Number.isInteger(r.tonic));

// Weight of an answer against the reference key.
const weight = (got, ref) => {
  if (!got) return 0;
  const up = (got.tonic - ref.tonic + 12) % 12;
  if (got.mode === ref.mode) return up === 0 ? 1 : up === 5 || up === 7 ? 0.5 : 0;
  if (got.mode === 'minor' && up === 9) return 0.3;  // major key answered by its relative minor
  if (got.mode === 'major' && up === 3) return 0.3;
  return up === 0 ? 0.2 : 0;
};

const byFile = recordsOf(bin, rows.map((r) => join(dir, r.file)));

const pad = (s, n) => String(s).padEnd(n);
let exact = 0;
let weighted = 0;
let none = 0;
console.log([pad('file', 32), pad('reference', 10), pad('found', 10), pad('conf', 5), 'score'].join(' '));
for (const row of rows) {
  const rec = byFile.get(join(dir, row.file));
  const key = rec?.key ?? null;
  const w = weight(key, row);
  exact += w === 1;
  weighted += w;
  none += !rec?.error && !key;
  const found = rec?.error ? `error: ${rec.error}` : key ? keyName(key.tonic, key.mode) : 'no key';
  console.log([pad(row.file, 32), pad(keyName(row.tonic, row.mode), 10), pad(found, 10),
    pad(key ? key.confidence.toFixed(2) : '-', 5), w].join(' '));
}
const n = rows.length;
console.log(`\nexact ${exact}/${n}  weighted ${weighted.toFixed(1)}/${n} (${((100 * weighted) / n).toFixed(1)} %)  no clear key ${none}`);
process.exit(exact === n ? 0 : 1);
