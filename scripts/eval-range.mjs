#!/usr/bin/env node
// How a tempo range steers tovanel-bpm on files of known tempo: Acc1 (within 4 % of the true
// tempo) with no range and with each range given, against folding the answer given without a
// range into the same range by octaves (halving or doubling until it lies inside).
//   node scripts/eval-range.mjs [--bin build/engine/tovanel-bpm] [--audio DIR] [--ranges 70-140,90-180]
// The folder (--audio, else TOVANEL_AUDIO_DIR) defaults to the recorded corpus beside the checkout.
// The folder's manifest.tsv (file, bpm, …) gives the tempos; so do keys/manifest.tsv (the tempo
// as "@119" in its note column) and real/manifest.tsv when they are there.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { bpmTool, recordsOf } from './lib/tovanel-bpm.mjs';
import { audioDir, option } from './lib/options.mjs';

const bin = bpmTool();
const audio = audioDir();
const ranges = option('--ranges', '70-140,90-180').split(',').map((r) => r.split('-').map(Number));

// Rows { file, bpm } of one manifest: a bpm column, or the tempo written "@N" in the note.
function tempos(dir) {
  const path = join(dir, 'manifest.tsv');
  if (!existsSync(path)) return [];
  const [head, ...lines] = readFileSync(path, 'utf8').trim().split('\n').map((l) => l.split('\t'));
  const col = (name) => head.indexOf(name);
  return lines.map((cells) => {
    const bpm = col('bpm') >= 0 ? Number(cells[col('bpm')]) : Number(/@(\d+(\.\d+)?)/.exec(cells[col('note')])?.[1]);
    return { file: join(dir, cells[0]), bpm };
  }).filter((r) => Number.isFinite(r.bpm));
}

const groups = [['development', audio], ['keys', join(audio, 'keys')], ['real', join(audio, 'real')]]
  .map(([name, dir]) => ({ name, rows: tempos(dir) })).filter((g) => g.rows.length);
if (!groups.length) {
  console.error(`eval-range: no manifest.tsv with tempos under ${audio}; give the folder with --audio DIR or TOVANEL_AUDIO_DIR`);
  process.exit(2);
}
const files = groups.flatMap((g) => g.rows.map((r) => r.file));

const within = (bpm, ref) => Number.isFinite(bpm) && Math.abs(bpm - ref) <= 0.04 * ref;
const fold = (bpm, [lo, hi]) => {
  let v = bpm;
  while (v > hi && v / 2 >= lo) v /= 2;
  while (v < lo && v * 2 <= hi) v *= 2;
  return v;
};

const open = recordsOf(bin, files);
const steered = ranges.map((r) => recordsOf(bin, files, ['--range', r.join('-')]));

const pad = (s, n) => String(s).padEnd(n);
const cols = ['none', ...ranges.flatMap((r) => [`${r.join('-')}`, `fold ${r.join('-')}`])];
console.log([pad('file', 28), pad('true', 6), ...cols.map((c) => pad(c, 12))].join(' '));
const totals = groups.map(() => cols.map(() => 0));
groups.forEach((g, gi) => {
  for (const row of g.rows) {
    const base = open.get(row.file)?.bpm;
    const answers = [base];
    ranges.forEach((r, ri) => {
      const rec = steered[ri].get(row.file);
      answers.push(rec?.range?.outside ? NaN : rec?.bpm, fold(base, r));
    });
    answers.forEach((a, i) => (totals[gi][i] += within(a, row.bpm)));
    const cell = (a) => pad(Number.isFinite(a) ? `${a.toFixed(2)}${within(a, row.bpm) ? ' ✓' : ''}` : 'outside', 12);
    console.log([pad(row.file.slice(audio.length + 1), 28), pad(row.bpm, 6), ...answers.map(cell)].join(' '));
  }
});
console.log('\nAcc1 (files within 4 % of the true tempo)');
console.log([pad('set', 12), pad('files', 6), ...cols.map((c) => pad(c, 12))].join(' '));
const all = cols.map(() => 0);
groups.forEach((g, gi) => {
  totals[gi].forEach((t, i) => (all[i] += t));
  console.log([pad(g.name, 12), pad(g.rows.length, 6), ...totals[gi].map((t) => pad(t, 12))].join(' '));
});
console.log([pad('all', 12), pad(files.length, 6), ...all.map((t) => pad(t, 12))].join(' '));
