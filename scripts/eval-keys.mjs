#!/usr/bin/env node
// Runs tovanel-bpm --json over the files of known key and prints how the key stage fares: a line
// per file, then the totals, exact and weighted as key-finding evaluations usually weigh near
// misses (1 same key, 0.5 a fifth apart in the same mode, 0.3 relative, 0.2 parallel), and how
// many files got "no clear key". The audio folder (--audio, else TOVANEL_AUDIO_DIR, else
// ../shared/audio) holds keys.tsv (the build's fixtures, build/tests/fixtures/audio), a folder
// keys/ with manifest.tsv (a recorded corpus), or a manifest.tsv with a key column itself (e.g.
// ../shared/audio/real). The index's header line names the columns: file, and either tonic and
// mode or a key name alone ("C minor", "D# minor").
// Several folders may be given one after another; the totals and the calibration then pool
// their answers. Besides the totals it prints the kinds of error (a fifth away, the relative, the
// parallel mode, other) and the calibration: for each confidence band of 0.1, how many answers
// fell in it and what share of them was right; how often a right answer outscores a wrong one;
// the right answers above 0.9 and the wrong ones above 0.9.
//   node scripts/eval-keys.mjs [--bin build/engine/tovanel-bpm] [--audio DIR | DIR ...]
// Exit status 1 when any key is not exact, 2 when the files or the tool cannot be used.
import { existsSync, readFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { bpmTool, recordsOf } from './lib/tovanel-bpm.mjs';
import { audioDir, positional } from './lib/options.mjs';

const bin = bpmTool();
const folders = positional(['--bin', '--audio']);
const audios = folders.length ? folders : [audioDir()];

const hasKeys = (p) => existsSync(p) && /(^|\t)(key|tonic)(\t|$)/.test(readFileSync(p, 'utf8').split('\n')[0]);

const NAMES = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B'];
const keyName = (tonic, mode) => `${NAMES[tonic]} ${mode}`;

// "C minor", "Db major", "D# minor" as tonic and mode; null when not a key.
const LETTERS = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };
const parseKey = (name) => {
  const m = /^([A-G])([#b]?) (major|minor)$/.exec(name ?? '');
  if (!m) return null;
  return { tonic: (LETTERS[m[1]] + (m[2] === '#' ? 1 : m[2] === 'b' ? 11 : 0)) % 12, mode: m[3] };
};

// The kind of an answer against the reference key, and its weight.
const judge = (got, ref) => {
  if (!got) return { kind: 'no key', w: 0 };
  const up = (got.tonic - ref.tonic + 12) % 12;
  if (got.mode === ref.mode) {
    if (up === 0) return { kind: 'exact', w: 1 };
    return up === 5 || up === 7 ? { kind: 'fifth', w: 0.5 } : { kind: 'other', w: 0 };
  }
  if ((got.mode === 'minor' && up === 9) || (got.mode === 'major' && up === 3)) return { kind: 'relative', w: 0.3 };
  return up === 0 ? { kind: 'parallel', w: 0.2 } : { kind: 'other', w: 0 };
};

const pad = (s, n) => String(s).padEnd(n);
const answers = [];
let failed = false;
for (const audio of audios) {
  const manifestPath = ['keys.tsv', 'keys/manifest.tsv', 'manifest.tsv'].map((f) => join(audio, f)).find(hasKeys);
  if (!manifestPath) {
    console.error(`eval-keys: no keys.tsv, keys/manifest.tsv or manifest.tsv with keys in ${audio} (give the audio folder with --audio DIR or TOVANEL_AUDIO_DIR)`);
    process.exit(2);
  }
  // The files stand beside their index.
  const dir = dirname(manifestPath);
  const [header, ...lines] = readFileSync(manifestPath, 'utf8').trim().split('\n').map((l) => l.split('\t'));
  const col = (name) => header.indexOf(name);
  const rows = lines.map((cells) => {
    const file = cells[col('file')];
    if (col('tonic') >= 0 && col('mode') >= 0) {
      return { file, tonic: Number(cells[col('tonic')]), mode: cells[col('mode')] };
    }
    return { file, ...parseKey(cells[col('key')]) };
  }).filter((r) => r.file && Number.isInteger(r.tonic));

  const byFile = recordsOf(bin, rows.map((r) => join(dir, r.file)));
  console.log(`\n${audio}`);
  console.log([pad('file', 32), pad('reference', 10), pad('found', 10), pad('conf', 5), pad('score', 5), 'or'].join(' '));
  const set = [];
  for (const row of rows) {
    const rec = byFile.get(join(dir, row.file));
    const key = rec?.key ?? null;
    const { kind, w } = judge(key, row);
    failed ||= Boolean(rec?.error) || w !== 1;
    set.push({ kind, w, conf: key ? key.confidence : null, none: !rec?.error && !key });
    const found = rec?.error ? `error: ${rec.error}` : key ? keyName(key.tonic, key.mode) : 'no key';
    const alt = key?.alternative ? `${keyName(key.alternative.tonic, key.alternative.mode)} ${key.alternative.confidence.toFixed(2)}` : '';
    console.log([pad(row.file, 32), pad(keyName(row.tonic, row.mode), 10), pad(found, 10),
      pad(key ? key.confidence.toFixed(2) : '-', 5), pad(w, 5), alt].join(' '));
  }
  summary(basename(audio), set);
  answers.push(...set);
}
if (audios.length > 1) summary('all', answers);
calibration(answers);
process.exit(failed ? 1 : 0);

function summary(name, set) {
  const count = (k) => set.filter((a) => a.kind === k).length;
  const weighted = set.reduce((s, a) => s + a.w, 0);
  console.log(`${name}: exact ${count('exact')}/${set.length}  weighted ${weighted.toFixed(1)}/${set.length} (${((100 * weighted) / set.length).toFixed(1)} %)  no clear key ${set.filter((a) => a.none).length}  errors: fifth ${count('fifth')}, relative ${count('relative')}, parallel ${count('parallel')}, other ${count('other')}`);
}

// Share of right answers by confidence band; how often a right one outscores a wrong one.
function calibration(set) {
  const keyed = set.filter((a) => a.conf !== null);
  console.log('\nconfidence  answers  right  share');
  for (let b = 0; b < 10; b++) {
    const lo = b / 10;
    const hi = (b + 1) / 10;
    const inBand = keyed.filter((a) => a.conf >= lo && (a.conf < hi || (b === 9 && a.conf <= 1)));
    const right = inBand.filter((a) => a.kind === 'exact').length;
    console.log(`${lo.toFixed(1)}-${hi.toFixed(1)}     ${pad(inBand.length, 8)} ${pad(right, 6)} ${inBand.length ? (right / inBand.length).toFixed(2) : '-'}`);
  }
  const right = keyed.filter((a) => a.kind === 'exact').map((a) => a.conf);
  const wrong = keyed.filter((a) => a.kind !== 'exact').map((a) => a.conf);
  let wins = 0;
  for (const r of right) for (const w of wrong) wins += r > w ? 1 : r === w ? 0.5 : 0;
  const share = right.length && wrong.length ? ((100 * wins) / (right.length * wrong.length)).toFixed(1) : '-';
  console.log(`right outscores wrong ${share} %  right above 0.9 ${right.filter((c) => c > 0.9).length}/${right.length}  wrong above 0.9 ${wrong.filter((c) => c > 0.9).length}/${wrong.length}`);
}
